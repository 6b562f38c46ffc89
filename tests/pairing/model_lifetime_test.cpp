// A player model disposed or destroyed while its coroutines wait (for the CMS's answer, for a
// retry pause) takes nothing further: no line of it runs after the wait.
#include <chrono>

#include "pairing/player_fixture.hpp"
#include "platform/http_client.hpp"
#include "platform/preferences.hpp"
#include "utils/globle_variable.hpp"

using namespace std::chrono_literals;

namespace lvtest {
namespace {

struct LifetimeCase {
  const char* name;
  bool destroyed;  // destroyed, or only disposed
};
void PrintTo(const LifetimeCase& c, std::ostream* os) { *os << c.name; }

class ModelLifetime : public PlayerTest, public ::testing::WithParamInterface<LifetimeCase> {
 protected:
  void endModel() {
    if (GetParam().destroyed) {
      model.reset();
      service.reset();
    } else {
      model->dispose();
    }
  }
};

TEST_P(ModelLifetime, AnAnswerArrivingAfterTheModelEndedIsNotTaken) {
  cms().script("player/connection/", lvsim::ScriptedAnswer::delayed(1500));
  startPlayer();
  ASSERT_TRUE(settle([&] { return pairingRequests() >= 1; }));  // the check waits for its answer
  // Start-up may have sent a second request already (it checks from two paths); whatever was
  // under way when the model ended is answered, and nothing is asked after.
  size_t sent = lv::HttpClient::exchangesInFlight();
  endModel();
  ASSERT_TRUE(settle([&] { return answeredPairingRequests() == pairingRequests() && pairingRequests() >= 1; }));
  letNetworkRun(500);
  EXPECT_FALSE(lv::Preferences::instance().getString("apiResponse").has_value());
  EXPECT_TRUE(lv::currentPlayerCode().empty());
  EXPECT_LE(pairingRequests(), sent);
}

TEST_P(ModelLifetime, ARetryPauseEndingAfterTheModelEndedAsksNoMore) {
  useDeadBroker();
  cms().script("player/connection/", lvsim::ScriptedAnswer::reply(500, "{}", -1));
  startPlayer();
  ASSERT_TRUE(settle([&] { return answeredPairingRequests() == 1 && model->pairingAttempts == 1; }));
  endModel();  // during the 2 s before the retry
  advance(5s);
  letNetworkRun(300);
  EXPECT_EQ(pairingRequests(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ends, ModelLifetime,
                         ::testing::Values(LifetimeCase{"Destroyed", true}, LifetimeCase{"Disposed", false}),
                         [](const ::testing::TestParamInfo<LifetimeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lvtest
