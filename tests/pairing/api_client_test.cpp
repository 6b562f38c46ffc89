// The CMS API client against the local CMS: answers by status, transport failures, the time-out.
#include <chrono>
#include <cstdlib>
#include <functional>

#include "data/api_repository/api_repository.hpp"
#include "data/app_exception.hpp"
#include "pairing/player_fixture.hpp"
#include "platform/http_client.hpp"
#include "platform/http_session.hpp"

using namespace std::chrono_literals;

namespace lvtest {
namespace {

class ApiClient : public ::testing::Test {
 protected:
  void SetUp() override { lv::HttpClient::resetForTests(); }

  // Posts to "player/connection/" and waits (the virtual clock follows real time).
  lv::Future<lv::json> post(const lv::json& body = {{"platform", "linux"}, {"uuid", "u-1"}}) {
    auto f = lv::launch(repository.postData("player/connection/", body));
    return f;
  }
  template <typename T>
  bool wait(const lv::Future<T>& f, int ms = lvtest::kEventBoundMs) {
    return runLoopUntil([&] {
      time.advance(lv::Millis(1));
      return f.isDone();
    }, ms);
  }
  // The exception a failed future holds, rethrown into `check`.
  template <typename E>
  void expectFailure(const lv::Future<lv::json>& f, const std::function<void(const E&)>& check) {
    ASSERT_TRUE(f.failed());
    try {
      std::rethrow_exception(f.error());
    } catch (const E& e) {
      check(e);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected error: " << e.what();
    }
  }

  TempHome home;
  VirtualTime time;
  CmsEnvironment env;
  lv::ApiRepository repository;
};

TEST_F(ApiClient, PostsJsonAndReturnsTheAnswerOf200And201) {
  env.cms().script("player/connection/", lvsim::ScriptedAnswer::json(201, {{"player_code", "C201"}}));
  auto f = post();
  ASSERT_TRUE(wait(f));
  ASSERT_FALSE(f.failed()) << lv::describeError(f.error());
  EXPECT_EQ(f.state()->value->at("player_code"), "C201");
  auto requests = env.cms().log().to("player/connection/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].json(), (nlohmann::json{{"platform", "linux"}, {"uuid", "u-1"}}));
}

struct StatusCase {
  int status;
  const char* prefix;
  const char* message;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << std::to_string(c.status); }


class ApiClientStatus : public ApiClient, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ApiClientStatus, BecomesItsException) {
  const StatusCase& c = GetParam();
  auto answer = lvsim::ScriptedAnswer::reply(c.status, R"({"error":"x"})");
  if (c.status == 302) answer.headers = {{"Location", env.cms().baseUrl() + "player/elsewhere/"}};
  env.cms().script("player/connection/", answer);
  auto f = post();
  ASSERT_TRUE(wait(f));
  expectFailure<lv::AppException>(f, [&](const lv::AppException& e) {
    EXPECT_EQ(e.prefix, c.prefix);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(std::string(e.what()), std::string(c.prefix) + ".." + c.message);
  });
  EXPECT_EQ(env.cms().log().count("player/elsewhere/"), 0u);  // redirects are not followed
}

INSTANTIATE_TEST_SUITE_P(Statuses, ApiClientStatus,
                         ::testing::Values(StatusCase{400, "Invalid Request", "Invalid Request"},
                                           StatusCase{401, "Invalid Request", "Invalid Url"},
                                           StatusCase{403, "UnAuthorised", "Unauthorized"},
                                           StatusCase{500, "Error During Communication", "Error: 500"},
                                           StatusCase{404, "Error During Communication", "Error: 404"},
                                           StatusCase{302, "Error During Communication", "Error: 302"},
                                           StatusCase{202, "Error During Communication", "Error: 202"}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                           return "Status" + std::to_string(info.param.status);
                         });

TEST_F(ApiClient, ABodyThatIsNotJsonRaisesTheDecoderError) {
  env.cms().script("player/connection/", lvsim::ScriptedAnswer::reply(200, "<html>busy</html>"));
  auto f = post();
  ASSERT_TRUE(wait(f));
  expectFailure<nlohmann::json::parse_error>(f, [](const nlohmann::json::parse_error&) {});
}

TEST_F(ApiClient, TransportFailuresAreCommunicationErrors) {
  env.cms().script("player/connection/", lvsim::ScriptedAnswer::dropped());
  auto dropped = post();
  ASSERT_TRUE(wait(dropped));
  expectFailure<lv::FetalException>(dropped, [](const lv::FetalException& e) {
    EXPECT_EQ(std::string(e.what()), "Error During Communication..No Internet Connection");
  });

  setenv("LUMENVIA_API_BASE", ("https://127.0.0.1:" + std::to_string(lvtest::unusedLoopbackPort()) + "/v1/").c_str(), 1);
  auto refused = post();
  ASSERT_TRUE(wait(refused));
  expectFailure<lv::FetalException>(refused, [](const lv::FetalException& e) {
    EXPECT_EQ(e.message, "No Internet Connection");
  });
}

TEST_F(ApiClient, AnUntrustedServerIsNotACommunicationError) {
  setenv("LUMENVIA_CA_FILE", env.stack().otherCaFile().c_str(), 1);
  lv::HttpClient::resetForTests();
  auto f = post();
  ASSERT_TRUE(wait(f));
  expectFailure<lv::HttpError>(f, [](const lv::HttpError& e) { EXPECT_EQ(e.kind(), lv::HttpErrorKind::tls); });
  lv::HttpClient::resetForTests();
}

// The start reads the trust list ahead on a worker: the first session verifies with it (the
// CMS's authority from LUMENVIA_CA_FILE included), and a session made after it reads its own,
// so a changed LUMENVIA_CA_FILE still counts.
TEST_F(ApiClient, TheTrustListReadAheadServesTheFirstSessionAndLaterOnesReadTheirOwn) {
  lv::prepareHttpsTrust();
  auto first = post();
  ASSERT_TRUE(wait(first));
  ASSERT_FALSE(first.failed()) << lv::describeError(first.error());

  const std::string trusted = std::getenv("LUMENVIA_CA_FILE") ? std::getenv("LUMENVIA_CA_FILE") : "";
  setenv("LUMENVIA_CA_FILE", env.stack().otherCaFile().c_str(), 1);
  lv::HttpClient::resetForTests();
  auto later = post();
  ASSERT_TRUE(wait(later));
  expectFailure<lv::HttpError>(later, [](const lv::HttpError& e) { EXPECT_EQ(e.kind(), lv::HttpErrorKind::tls); });
  setenv("LUMENVIA_CA_FILE", trusted.c_str(), 1);
  lv::HttpClient::resetForTests();
}

TEST_F(ApiClient, NoAnswerWithin30SecondsTimesOut) {
  env.cms().script("player/connection/", lvsim::ScriptedAnswer::stalled());
  auto f = post();
  ASSERT_TRUE(runLoopUntil([&] { return env.cms().log().count("player/connection/") == 1; }));
  pumpLoop(50);
  time.advance(29s);
  pumpLoop(50);
  EXPECT_FALSE(f.isDone());
  time.advance(1s);
  ASSERT_TRUE(wait(f));
  expectFailure<lv::FetalException>(f, [](const lv::FetalException& e) { EXPECT_EQ(e.message, "Request Timed Out"); });
}

}  // namespace
}  // namespace lvtest
