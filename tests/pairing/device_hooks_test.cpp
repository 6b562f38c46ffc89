// The model's device-management and reporting hooks: the management tick's replay of held
// content and acknowledgement of pending triggers, the display facts, the screen capture, and
// the replay of queued advertising proof of play.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <chrono>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "pairing/player_fixture.hpp"
#include "platform/first_view.hpp"
#include "platform/preferences.hpp"
#include "services/linux_screen_capture.hpp"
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
  // Virtual time brings the tick; its steps before the replay start real programs and talk to
  // the broker, so it is then given real time to get there.
  ASSERT_TRUE(advanceUntil([&] { return model->managementRunning || !model->deferredContent; }, 31s));
  ASSERT_TRUE(settle([&] { return !model->deferredContent; }, 20000));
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

// The files of a folder (names only).
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> out;
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const gchar* name = g_dir_read_name(dir)) out.push_back(name);
    g_dir_close(dir);
  }
  return out;
}

int modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

class ScreenCapture : public DeviceHooks {
 protected:
  void SetUp() override {
    DeviceHooks::SetUp();
    unsetenv("WAYLAND_DISPLAY");
    runtime = home->path("run");
    ASSERT_EQ(g_mkdir_with_parents(runtime.c_str(), 0700), 0);
    g_setenv("XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
    // A small PNG that the fake scrot writes where it is told.
    png = home->path("shot.png");
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 9);
    gdk_pixbuf_fill(image, 0x3366ccff);
    ASSERT_TRUE(gdk_pixbuf_save(image, png.c_str(), "png", nullptr, nullptr));
    g_object_unref(image);
  }
  void TearDown() override {
    g_unsetenv("XDG_RUNTIME_DIR");
    DeviceHooks::TearDown();
  }
  std::string writesThePng() { return "for last; do :; done; cp '" + png + "' \"$last\""; }
  std::string runtime, png;
};

TEST_F(ScreenCapture, AFrameIsPrivateUniqueAndGoneOnceRead) {
  fakes.add("scrot", "for last; do :; done; stat -c %a \"$(dirname \"$last\")\" > '" + home->path("folder.mode") + "'; " +
                         writesThePng());
  startPaired("SHOT01");

  auto shot = runTask(model->_captureScreenshotForLinux());
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(*shot, *lv::readFileText(png));  // the bytes as the program wrote them
  runTask(model->_captureScreenshotForLinux());
  auto calls = fakes.calls("scrot");
  ASSERT_EQ(calls.size(), 2u);
  std::string folder = lv::screenCaptureFolder();
  EXPECT_EQ(folder, runtime + "/lumenvia-player");
  EXPECT_EQ(std::vector<std::string>(calls[0].begin(), calls[0].end() - 1), (std::vector<std::string>{"--overwrite", "--quality", "60"}));
  EXPECT_EQ(lv::parentDir(calls[0].back()), folder);
  EXPECT_NE(calls[0].back(), calls[1].back()) << "each shot has a name of its own";
  EXPECT_EQ(lv::trim(lv::readFileText(home->path("folder.mode")).value_or("")), "700");
  EXPECT_EQ(modeOf(folder), 0700);
  EXPECT_TRUE(filesIn(folder).empty()) << "no frame is left behind";
  EXPECT_FALSE(lv::fileExists(lv::Paths::get().tempDir + "/lumenvia_remote_view_frame.jpg"));

  fakes.add("scrot", "echo 'no display' >&2; exit 2");
  EXPECT_FALSE(runTask(model->_captureScreenshotForLinux()).has_value());
  EXPECT_TRUE(filesIn(folder).empty());

  g_unsetenv("XDG_RUNTIME_DIR");  // without a session runtime folder: the state folder's own
  EXPECT_EQ(lv::screenCaptureFolder(), lv::Paths::get().stateDir + "/captures");
}

TEST_F(ScreenCapture, ShotsRunOneAfterTheOtherAndAHungProgramIsStopped) {
  std::string log = home->path("scrot.log");
  fakes.add("scrot", "echo start >> '" + log + "'; sleep 0.2; echo end >> '" + log + "'; " + writesThePng());
  startPaired("SHOT02");
  auto first = lv::launch(model->_captureScreenshotForLinux());
  auto second = lv::launch(model->_captureScreenshotForLinux());
  ASSERT_TRUE(runLoopUntil([&] { return first.isDone() && second.isDone(); }));
  EXPECT_TRUE(first.state()->value->has_value());
  EXPECT_TRUE(second.state()->value->has_value());
  EXPECT_EQ(lv::readFileText(log).value_or(""), "start\nend\nstart\nend\n");

  fakes.add("scrot", "exec sleep 600");
  auto hung = lv::launch(model->_captureScreenshotForLinux());
  ASSERT_TRUE(runLoopUntil([&] { return fakes.calls("scrot").size() == 3; }));
  time->advance(lv::kCaptureProgramLimit);
  ASSERT_TRUE(runLoopUntil([&] { return hung.isDone(); }));
  EXPECT_FALSE(hung.state()->value->has_value());
  EXPECT_TRUE(filesIn(lv::screenCaptureFolder()).empty());
}

TEST_F(DeviceHooks, AHungShellFactIsCutOffAndReadsEmpty) {
  startPaired("SHELL1");
  EXPECT_EQ(runTask(model->_runLinuxShell("echo ' fact '")), "fact");
  auto hung = lv::launch(model->_runLinuxShell("sleep 600; echo late"));
  pumpLoop(100);
  EXPECT_FALSE(hung.isDone());
  time->advance(lv::Millis(10000));
  ASSERT_TRUE(runLoopUntil([&] { return hung.isDone(); }));
  EXPECT_EQ(*hung.state()->value, "");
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
