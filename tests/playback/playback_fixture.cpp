#include "playback_fixture.hpp"

#include "core/json.hpp"
#include "platform/gst_video_player.hpp"
#include "core/paths.hpp"
#include "utils/debug_log.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_diagnostics.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "services/linux_playback_gate.hpp"
#include "support/offscreen_shots.hpp"
#include "support/test_clips.hpp"

namespace playbacktest {

using lv::json;

const std::string& patternClip() { return lvtest::clip("pattern.mp4", "testsrc=size=320x240:rate=25", 10, 1500); }
const std::string& greenClip() { return lvtest::clip("green.mp4", "color=c=0x00ff00:size=320x180:rate=25", 30, 200); }

std::string pipelineState(const std::shared_ptr<lv::VideoController>& controller) {
  auto* gst = dynamic_cast<lv::GstVideoController*>(controller.get());
  if (!gst || !gst->pipeline()) return "none";
  GstState state = GST_STATE_NULL, pending = GST_STATE_NULL;
  gst_element_get_state(gst->pipeline(), &state, &pending, 2 * GST_SECOND);
  return gst_element_state_get_name(state);
}

// ---------------------------------------------------------------- the gate's inputs

void setWorkingHours(bool active) {
  auto& configuration = lv::LinuxConfiguration::instance();
  configuration.scheduleActive = active;
  configuration.notifyListeners();
}

void showTrigger(const std::string& id) {
  auto& engine = lv::LinuxInteractivity::instance();
  if (engine.items().empty()) {
    json full = {{"id", "full"}, {"on_demand", true}, {"triggers", json::array({{{"trigger_type", "play"}}})}};
    json top = {{"id", "top"},
                {"on_demand", true},
                {"play_on_top", true},
                {"triggers", json::array({{{"trigger_type", "play"}}})}};
    ASSERT_TRUE(lvtest::waitFor(engine.replace(json::array({full, top}))));
  }
  ASSERT_TRUE(engine.activate(id, "local_api"));
  ASSERT_TRUE(engine.current());
}

void endTrigger() { lv::LinuxInteractivity::instance().finish(); }

void setKioskShowing(bool showing) {
  auto& kiosk = lv::KioskCampaignService::instance();
  if (showing) {
    lv::KioskPayload page;
    page.campaignId = "k1";
    page.name = "Kiosk";
    page.versionId = "v1";
    page.url = "https://kiosk.test/runtime.json";
    page.playerUrl = "https://kiosk.test/page";
    kiosk.current = page;
  } else {
    kiosk.current.reset();
  }
  kiosk.currentBreak.reset();
  kiosk.backoffUntil.reset();
  // The kiosk layer reports its page on screen (once on, once off).
  static bool pageOn = false;
  if (showing != pageOn) kiosk.pageOnScreen(showing);
  pageOn = showing;
  kiosk.notifyListeners();
  ASSERT_EQ(kiosk.showing(), showing);
}

void resetGateInputs() {
  setKioskShowing(false);
  endTrigger();
  setWorkingHours(true);
}

int stallIncidents() {
  // The stall text is one of the diagnostics' watchdog texts: it goes to the debug log only.
  lvtest::waitFor(lv::debugLog("test", "sync"));
  const std::string line = std::string("[watchdog] [error] ") + lv::LinuxPlaybackGate::kStallMessage;
  const std::string text = lv::readFileText(lv::debugLogPath()).value_or("");
  int n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------- fixture

void PlaybackTest::SetUp() {
  static bool ready = gtk_init_check(nullptr, nullptr);
  if (!ready) GTEST_SKIP() << "no display";
  lv::resetDebugLogForTests();
  lv::LinuxDiagnostics::resetForTests();
  resetGateInputs();
}

void PlaybackTest::TearDown() {
  for (auto& v : videos_) drop(v);
  videos_.clear();
  if (window_) gtk_widget_destroy(window_);
  window_ = nullptr;
  resetGateInputs();
  lvtest::pumpLoop(20);
  lv::LinuxDiagnostics::resetForTests();
}

GtkWidget* PlaybackTest::window(int width, int height) {
  if (window_) return window_;
  window_ = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  slot_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_set_homogeneous(GTK_BOX(slot_), TRUE);
  gtk_widget_set_size_request(slot_, width, height);
  gtk_container_add(GTK_CONTAINER(window_), slot_);
  lvtest::showCountingFrames(window_, &painted_);
  lvtest::waitForFrames(window_, painted_, 1);
  return window_;
}

std::shared_ptr<lv::VideoController> PlaybackTest::playingVideo(const std::string& source, bool triggered) {
  window();
  const bool network = source.rfind("http", 0) == 0;
  auto controller = network ? lv::VideoBackend::instance().createNetwork(source)
                            : lv::VideoBackend::instance().createFile(source);
  videos_.push_back(controller);
  lv::LinuxPlaybackGate::instance().registerController(controller, triggered);
  if (GtkWidget* frames = controller->frameView()) {
    gtk_box_pack_start(GTK_BOX(slot_), frames, TRUE, TRUE, 0);
    gtk_widget_show(frames);
  }
  lvtest::waitFor(controller->initialize(), 30000);
  (void)controller->setLooping(true);
  (void)controller->play();
  return controller;
}

void PlaybackTest::drop(const std::shared_ptr<lv::VideoController>& controller) {
  lv::LinuxPlaybackGate::instance().remove(controller);
  (void)controller->dispose();
}

void PlaybackTest::advance(lv::Millis total, lv::Millis step) {
  for (lv::Millis done(0); done < total; done += step) {
    time.advance(std::min(step, total - done));
    lvtest::pumpLoop(5);
  }
}

GdkPixbuf* PlaybackTest::screenshot() {
  lvtest::waitForFrames(window_, painted_, 1);
  return gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window_));
}

}  // namespace playbacktest
