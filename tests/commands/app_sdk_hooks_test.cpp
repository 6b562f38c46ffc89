// The page SDK environment that the player installs at every subscription.
#include "commands/commands_fixture.hpp"
#include "services/app_sdk.hpp"
#include "services/linux_interactivity.hpp"

namespace lvtest {
namespace {

class AppSdkHooks : public CommandsTest {
 protected:
  lv::AppSdkEnvironment& environment() { return *lv::AppSdkController::instance().environment; }
};

TEST_F(AppSdkHooks, HooksReadThePlayerWhenCalledAndWiringDeliversQueuedPageMessages) {
  startPairedPlayer("SDK001", std::nullopt);
  ASSERT_TRUE(lv::AppSdkController::instance().environment.has_value());

  // A page event queued while there was no environment goes out once the player wires one.
  auto& controller = lv::AppSdkController::instance();
  controller.environment.reset();
  lv::AppSdkHost page;
  page.instanceId = "wa-1";
  controller.onPageMessage(page, std::string(R"({"__lumenvia":1,"type":"call","method":"sendEvent",)"
                                             R"("args":["info","queued_while_unwired","hi"]})"));
  controller.flush();
  ASSERT_EQ(controller.eventQueue.size(), 1u);
  lv::ordered_json queued = controller.eventQueue.front();
  model->_wireAppSdk();
  ASSERT_TRUE(settle([&] { return !published("app_event").empty(); }));
  EXPECT_EQ(published("app_event").front().payload, queued.dump());
  EXPECT_EQ(published("app_event").front().qos, 0);
  EXPECT_FALSE(published("app_event").front().retained);
  EXPECT_TRUE(controller.eventQueue.empty());

  EXPECT_EQ(environment().playerVersion(), "v103");
  EXPECT_TRUE(environment().isConnected());

  model->playerId = "1044";
  model->playerNames = {"Lobby screen"};
  model->playerTags = {"lobby", "north"};
  EXPECT_EQ(environment().playerId(), "1044");
  EXPECT_EQ(environment().playerName(), "Lobby screen");
  EXPECT_EQ(environment().tags(), (std::vector<std::string>{"lobby", "north"}));
  model->playerId.reset();
  model->playerNames.clear();
  EXPECT_EQ(environment().playerId(), "");
  EXPECT_EQ(environment().playerName(), "");

  model->deviceInfo["latitude"] = 0;
  model->deviceInfo["longitude"] = 0;
  EXPECT_TRUE(environment().location().is_null());
  model->deviceInfo["latitude"] = 48;
  model->deviceInfo["longitude"] = 2.5;
  lv::json location = environment().location();
  EXPECT_EQ(location, (lv::json{{"lat", 48.0}, {"lng", 2.5}, {"src", "gps"}}));
  EXPECT_TRUE(location["lat"].is_number_float());
  model->deviceInfo["latitude"] = "48";
  EXPECT_TRUE(environment().location().is_null());

  model->deviceInfo["player_version"] = "Build Version: v104";
  EXPECT_EQ(environment().playerVersion(), "Build v104");

  // Without a code the page can neither publish nor count as connected.
  std::string kept = model->playerCode;
  model->playerCode.clear();
  EXPECT_FALSE(environment().isConnected());
  model->playerCode = kept;

  EXPECT_FALSE(environment().triggerInteractivity("no-such-trigger", lv::json::object()));

  // Hooks built for a model that is gone answer nothing.
  stopPlayer();
  EXPECT_FALSE(environment().isConnected());
  EXPECT_EQ(environment().playerVersion(), "");
}

// A page fires items by name as the local API does: over a kiosk campaign, an item marked to
// play on top still plays, any other item does not.
TEST_F(AppSdkHooks, APageFiresByNameAsTheLocalApiAlsoOverAKioskCampaign) {
  startPairedPlayer("SDK002", std::nullopt);
  auto& engine = lv::LinuxInteractivity::instance();
  auto item = [](const std::string& id, bool onTop) {
    lv::json trigger = {{"trigger_type", "play"}, {"content", lv::json::array()}};
    return lv::json{{"id", id}, {"local_api", {id}}, {"play_on_top", onTop}, {"triggers", {trigger}}};
  };
  lv::json items = lv::json::array({item("lobby", false), item("banner", true)});
  ASSERT_TRUE(waitFor(engine.replace(items)));
  engine.kioskShowing = [] { return true; };

  EXPECT_FALSE(environment().triggerInteractivity("lobby", lv::json::object()));
  EXPECT_FALSE(engine.current());
  EXPECT_TRUE(environment().triggerInteractivity("banner", lv::json::object()));
  ASSERT_TRUE(engine.current());
  EXPECT_EQ(engine.current()->item->value("id", ""), "banner");
  EXPECT_TRUE(engine.overlay());
}

}  // namespace
}  // namespace lvtest
