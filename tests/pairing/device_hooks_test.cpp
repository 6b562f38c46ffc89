// The model's device-management and reporting hooks: the management tick's replay of held
// content and acknowledgement of pending triggers, the display facts, the screen capture, and
// the replay of queued advertising proof of play.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>

#include "core/paths.hpp"
#include "pairing/player_fixture.hpp"
#include "platform/first_view.hpp"
#include "platform/preferences.hpp"
#include "utils/constants.hpp"

using namespace std::chrono_literals;
using lv::MqttState;

namespace lvtest {
namespace {

class DeviceHooks : public PlayerTest {
 protected:
  void startPaired(const std::string& code) {
    cms().pairing().addDevice(kMachineId, code, true);
    storeSession(code, true);
    startPlayer();
    ASSERT_TRUE(settle([&] {
      return model->state == MqttState::noContent && !onlineStatuses(code).empty() && !model->mqttConnecting();
    }));
  }
  FakePrograms fakes;
};

TEST_F(DeviceHooks, TheManagementTickAcknowledgesPendingTriggersAndReplaysHeldContent) {
  cms().media().addFile("held.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'x'));
  nlohmann::json held = {
      {"action", "publish_campaign"},
      {"sync_id", "held-7"},
      {"data",
       {{"playerCampaigns",
         {{{"campaign_id", "c7"},
           {"campaign_schedule", {{"always_play", true}}},
           {"zones",
            {{{"id", 1},
              {"mediaItems", {{{"id", "i1"}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl("held.png")}}}}}}}}}}}}};
  nlohmann::json triggers = {{"action", "publish_interactivity"}, {"sync_id", "trig-3"}};
  auto& prefs = lv::Preferences::instance();
  prefs.setString("linux_deferred_content", held.dump());
  prefs.setString("linux_pending_triggers", triggers.dump());
  startPaired("MGMT01");
  ASSERT_TRUE(model->deferredContent.has_value());
  ASSERT_TRUE(model->pendingTriggers.has_value());

  size_t mark = mqtt().mark();
  ASSERT_TRUE(advanceUntil([&] { return !model->deferredContent; }, 31s));
  ASSERT_TRUE(settle([&] {
    return actionFrom("MGMT01", "content_synced", mark) && mqtt().actions("MGMT01", "content_synced", mark).size() >= 2;
  }, 20000));
  std::map<std::string, std::string> statusBySync;
  for (const auto& m : mqtt().actions("MGMT01", "content_synced", mark))
    statusBySync[m.json().value("sync_id", "")] = m.json().value("status", "");
  EXPECT_EQ(statusBySync["trig-3"], "ok");
  EXPECT_EQ(statusBySync["held-7"], "ok");
  EXPECT_FALSE(model->pendingTriggers.has_value());
  EXPECT_FALSE(prefs.containsKey("linux_pending_triggers"));
  EXPECT_FALSE(prefs.containsKey("linux_deferred_content"));
  EXPECT_TRUE(settle([&] { return model->state == MqttState::campaignScreen; }));
}

TEST_F(DeviceHooks, DisplayFactsNeedAViewWithASize) {
  startPaired("DISP01");
  lv::deviceInfoMap().erase("device_resolution");
  lv::setFirstViewSizeSource([] { return std::optional<lv::ViewSize>(lv::ViewSize{0, 1080}); });
  model->_updateLinuxDisplayInfo();
  EXPECT_FALSE(lv::deviceInfoMap().contains("device_resolution"));
  lv::setFirstViewSizeSource([] { return std::optional<lv::ViewSize>(lv::ViewSize{1279.6, 719.4}); });
  lv::deviceInfoMap().erase("hardware_details");  // the device facts may have found a model meanwhile
  model->_updateLinuxDisplayInfo();
  const auto& record = lv::deviceInfoMap();
  EXPECT_EQ(record["device_resolution"]["resolution"], "(1280,719)");
  EXPECT_EQ(record["device_resolution"]["width"], 1280);
  EXPECT_EQ(record["device_resolution"]["density"], 1);
  EXPECT_EQ(record["device_model"], "Linux");
  EXPECT_EQ(record["action"], "player_details");
  EXPECT_TRUE(record["capabilities"].is_object());
}

TEST_F(DeviceHooks, TheScreenCaptureGivesTheFramesBytesOrNone) {
  unsetenv("WAYLAND_DISPLAY");
  // A fake scrot that writes a small PNG where it is told.
  std::string png = home->path("shot.png");
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 9);
  gdk_pixbuf_fill(image, 0x3366ccff);
  ASSERT_TRUE(gdk_pixbuf_save(image, png.c_str(), "png", nullptr, nullptr));
  g_object_unref(image);
  fakes.add("scrot", "for last; do :; done; cp '" + png + "' \"$last\"");
  startPaired("SHOT01");

  auto shot = runTask(model->_captureScreenshotForLinux());
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(*shot, *lv::readFileText(png));  // the bytes as the program wrote them
  auto calls = fakes.calls("scrot");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"--overwrite", "--quality", "60",
                                                lv::Paths::get().tempDir + "/lumenvia_remote_view_frame.jpg"}));
  EXPECT_TRUE(lv::fileExists(calls[0].back()));  // the frame file stays for the next capture

  fakes.add("scrot", "echo 'no display' >&2; exit 2");
  EXPECT_FALSE(runTask(model->_captureScreenshotForLinux()).has_value());
}

TEST_F(DeviceHooks, QueuedAdvertisingProofOfPlayIsReplayedAndFailuresStay) {
  nlohmann::json first = {{"player_code", "ADS001"}, {"slot_timeline_id", "T1"}, {"status", "completed"}};
  nlohmann::json second = {{"player_code", "ADS001"}, {"slot_timeline_id", "T2"}, {"status", "completed"}};
  lv::Preferences::instance().setStringList("ad_proof_of_play_retry_queue", {first.dump(), "not json", R"({"zone_id": "3"})", second.dump()});
  cms().script("player/ad-campaign-proof-of-play", lvsim::ScriptedAnswer::reply(500, "{}", -1));
  startPaired("ADS001");  // start-up and the reachability report replay the queue
  ASSERT_TRUE(settle([&] { return cms().log().count("player/ad-campaign-proof-of-play") >= 2 && !model->adRetryBusy; }));
  letNetworkRun(300);
  ASSERT_TRUE(settle([&] { return !model->adRetryBusy; }));
  EXPECT_EQ(lv::Preferences::instance().getStringList("ad_proof_of_play_retry_queue"),
            (std::vector<std::string>{first.dump(), second.dump()}));  // unreadable entries are dropped

  cms().scripts().clear();
  runTask(model->retryQueuedAdProofOfPlay());
  EXPECT_FALSE(lv::Preferences::instance().containsKey("ad_proof_of_play_retry_queue"));
  ASSERT_EQ(cms().adPop().records().size(), 2u);
  EXPECT_EQ(cms().adPop().records()[0]["slot_timeline_id"], "T1");
  EXPECT_EQ(cms().adPop().records()[1]["slot_timeline_id"], "T2");
}

}  // namespace
}  // namespace lvtest
