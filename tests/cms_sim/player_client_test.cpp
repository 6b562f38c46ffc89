// The pattern later integration tests follow: the fixture points the player's own code at the
// simulator through the environment; the test reads what the CMS received.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/http_client.hpp"
#include "support/cms_fixture.hpp"
#include "support/temp_home.hpp"  // runTask
#include "utils/constants.hpp"

namespace {

class PlayerAgainstCmsTest : public lvtest::CmsFixture {};

TEST_F(PlayerAgainstCmsTest, ThePlayersHttpClientTrustsTheSimulatorAndIsLogged) {
  cms().pairing().setNextPlayerCode("PLAY01");
  lv::HttpRequest r;
  r.method = "POST";
  r.url = lv::apiBaseUrl() + "player/connection/";
  r.contentType = "application/json";
  r.body = R"({"platform":"linux","uuid":"machine-x"})";
  auto answer = lvtest::runTask(lv::HttpClient::instance().send(r));
  ASSERT_EQ(answer.status, 200) << answer.error;
  EXPECT_EQ(nlohmann::json::parse(answer.body)["player_code"], "PLAY01");

  auto calls = cms().log().to("player/connection/");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].json()["uuid"], "machine-x");

  // A stalled CMS meets the client's own time-out.
  cms().script("player/connection/", lvsim::ScriptedAnswer::stalled());
  r.timeouts.firstByteMs = 300;
  auto stalled = lvtest::runTask(lv::HttpClient::instance().send(r));
  EXPECT_EQ(stalled.errorKind, lv::HttpErrorKind::timeout);
  EXPECT_EQ(cms().log().to("player/connection/").back().outcome, "stalled");
}

}  // namespace
