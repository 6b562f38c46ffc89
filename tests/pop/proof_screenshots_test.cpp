// Proof screenshots against the CMS simulator over TLS, in virtual time: the schedule and its
// file, the upload's answers and waits, the signature fields, shrinking, and the capture's
// fall-back from grim to scrot on Wayland.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "services/linux_remote_backend.hpp"
#include "services/linux_screen_capture.hpp"
#include "services/proof_screenshots.hpp"
#include "support/cms_fixture.hpp"
#include "support/offscreen_shots.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;
using lvsim::ScriptedAnswer;
using nlohmann::json;

constexpr const char* kUploadPath = "player/screenshot";
constexpr const char* kCode = "SHOT01";

std::string pngOf(int width, int height) { return lvtest::solidPngBytes(lvtest::Rgb{51, 102, 204}, width, height); }

std::pair<int, int> sizeOf(const std::string& bytes) {
  int width = 0, height = 0;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  if (gdk_pixbuf_loader_close(loader, nullptr))
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) width = gdk_pixbuf_get_width(p), height = gdk_pixbuf_get_height(p);
  g_object_unref(loader);
  return {width, height};
}

lv::Task<std::optional<std::string>> giveBytes(std::string bytes) { co_return bytes; }
lv::Task<std::optional<std::string>> giveKey(std::optional<std::string> key) { co_return key; }

class ProofScreenshotsTest : public ::testing::Test {
 protected:
  void start(lv::ProofScreenshots& service) {
    lvtest::waitFor(service.start(kCode, lv::CallbackScreenCapture([this] { return giveBytes(screen); })));
  }
  std::string scheduleFile() const { return lv::joinPath(lv::Paths::get().stateDir, "proof-screenshot-schedule.json"); }
  size_t uploads() { return env.cms().log().count(kUploadPath); }
  // Until the simulator has answered every request and the player has read the answers.
  void letUploadsEnd() {
    EXPECT_TRUE(lvtest::runLoopUntil([&] {
      for (const auto& r : env.cms().log().all())
        if (r.outcome == "pending") return false;
      return true;
    }));
    lvtest::pumpLoop(100);
  }

  lvtest::TempHome home;
  lvtest::VirtualTime time;
  lvtest::CmsEnvironment env;
  lv::ProofScreenshots shots;
  std::string screen = pngOf(64, 48);
};

TEST_F(ProofScreenshotsTest, AScheduleShootsEveryIntervalSurvivesARestartAndEndsByCancelOrUntil) {
  start(shots);
  lvtest::waitFor(shots.applySchedule(json{{"interval_minutes", "10"}, {"campaign_id", "c9"}}));
  EXPECT_EQ(lv::readFileText(scheduleFile()).value_or(""), R"({"interval_minutes":10,"until":null,"campaign_id":"c9"})");
  time.advance(9min);
  lvtest::pumpLoop(50);
  EXPECT_EQ(uploads(), 0u) << "the first shot comes one interval after the schedule";
  const lv::WallTime applied = time.clock().now() - 9min;
  ASSERT_TRUE(lvtest::advanceWhenQuiet(time, [&] { return uploads() == 1; }, 1min));
  EXPECT_EQ(time.clock().now() - applied, 10min);
  ASSERT_EQ(env.cms().pop().screenshots().size(), 1u);
  const auto& fields = env.cms().pop().screenshots().back().fields;
  EXPECT_EQ(fields.at("reason"), "interval");
  EXPECT_EQ(fields.at("campaign_id"), "c9");
  letUploadsEnd();

  // A restart reads the file again and resumes the schedule.
  lv::ProofScreenshots restarted;
  start(restarted);
  EXPECT_TRUE(restarted.scheduleRunning());

  lvtest::waitFor(restarted.applySchedule(json{{"interval_minutes", 0}}));
  EXPECT_FALSE(restarted.scheduleRunning());
  EXPECT_FALSE(lv::fileExists(scheduleFile()));

  // An end already past: the file is written, but no timer runs, now or after a restart.
  lvtest::waitFor(restarted.applySchedule(json{{"interval_minutes", 5}, {"until", "2001-02-03T04:05:06Z"}}));
  EXPECT_TRUE(lv::fileExists(scheduleFile()));
  EXPECT_FALSE(restarted.scheduleRunning());
  lv::ProofScreenshots later;
  start(later);
  EXPECT_FALSE(later.scheduleRunning());
}

TEST_F(ProofScreenshotsTest, UploadAnswersDecideTheRetriesAndTheirWaits) {
  struct Case {
    std::vector<int> statuses;
    std::vector<lv::Millis> waits;  // between one attempt and the next
  };
  const Case cases[] = {
      {{400}, {}},
      {{413}, {}},
      {{503, 503, 503}, {20s, 40s}},
      {{503, 200}, {20s}},
  };
  start(shots);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statuses.front());
    env.cms().log().clear();
    for (int status : c.statuses) env.cms().script(kUploadPath, ScriptedAnswer::reply(status));
    auto done = shots.takeNow(json{{"request_id", "r1"}});
    std::vector<lv::WallTime> sent;
    ASSERT_TRUE(lvtest::advanceWhenQuiet(time, [&] {
      if (uploads() > sent.size()) sent.push_back(time.clock().now());
      return done.isDone();
    }, 1s));
    ASSERT_EQ(sent.size(), c.statuses.size());
    for (size_t i = 0; i < c.waits.size(); ++i) EXPECT_EQ(sent[i + 1] - sent[i], c.waits[i]) << "wait " << i;
    // Nothing further comes later.
    time.advance(5min);
    lvtest::pumpLoop(50);
    EXPECT_EQ(uploads(), c.statuses.size());
  }
}

TEST_F(ProofScreenshotsTest, AnUploadIsSignedOnlyWhenAKeyIsHeld) {
  const std::string key(64, 'a');
  env.cms().pop().setKey(kCode, key);
  start(shots);
  for (bool withKey : {false, true}) {
    SCOPED_TRACE(withKey);
    shots.signingKey = [&] { return giveKey(withKey ? std::optional<std::string>(key) : std::nullopt); };
    const size_t before = env.cms().pop().screenshots().size();
    lvtest::waitFor(shots.takeNow(json{{"request_id", "r2"}, {"campaign_id", "c1"}}));
    ASSERT_EQ(env.cms().pop().screenshots().size(), before + 1);
    const lvsim::ScreenshotUpload& up = env.cms().pop().screenshots().back();
    EXPECT_EQ(up.fields.count("ts"), withKey ? 1u : 0u);
    EXPECT_EQ(up.fields.count("signature"), withKey ? 1u : 0u);
    EXPECT_EQ(up.signedUpload, withKey) << up.refusal;
    EXPECT_EQ(up.fields.at("reason"), "requested");
    EXPECT_EQ(up.fields.at("request_id"), "r2");
    EXPECT_EQ(up.imageFilename, "proof.jpg");
    EXPECT_EQ(sizeOf(up.image), std::make_pair(64, 48));
  }
}

TEST(ProofScreenshotShrink, ScalesTheLongerSideTo1280AndPassesOnlySmallUndecodableBytes) {
  EXPECT_EQ(sizeOf(lv::ProofScreenshots::shrink(pngOf(1000, 1400)).value_or("")), std::make_pair(914, 1280));
  EXPECT_EQ(sizeOf(lv::ProofScreenshots::shrink(pngOf(3840, 2160)).value_or("")), std::make_pair(1280, 720));
  EXPECT_EQ(sizeOf(lv::ProofScreenshots::shrink(pngOf(800, 600)).value_or("")), std::make_pair(800, 600));
  const std::string small(1000, 'x'), large(2'097'153, 'x');
  EXPECT_EQ(lv::ProofScreenshots::shrink(small), small);
  EXPECT_EQ(lv::ProofScreenshots::shrink(large), std::nullopt);
}

TEST(ProofScreenshotCapture, OnWaylandAFailingGrimFallsBackToScrot) {
  lvtest::TempHome home;
  lvtest::FakePrograms fakes;
  // The fake scrot writes a picture to the path it is given (its last argument).
  const std::string picture = home.path("scrot.png");
  ASSERT_TRUE(lv::writeFileAtomic(picture, pngOf(32, 16)));
  fakes.add("scrot", "for last; do :; done; cp '" + picture + "' \"$last\"");
  const char* saved = g_getenv("WAYLAND_DISPLAY");
  const std::string savedValue = saved ? saved : "";
  g_setenv("WAYLAND_DISPLAY", "wayland-test", TRUE);
  lv::LinuxRemoteBackend backend;
  if (saved) g_setenv("WAYLAND_DISPLAY", savedValue.c_str(), TRUE); else g_unsetenv("WAYLAND_DISPLAY");
  ASSERT_EQ(backend.displayKind, lv::LinuxDisplaySession::wayland);
  std::vector<std::string> grimRuns;
  backend.runProcess = [&](std::string program, std::vector<std::string>) -> lv::Task<lv::ProcessResult> {
    grimRuns.push_back(program);
    lv::ProcessResult failed;
    failed.started = true;
    failed.exitCode = 1;
    failed.stderrText = "compositor doesn't support wlr-screencopy-unstable-v1";
    co_return failed;
  };
  lv::LinuxRemoteBackend::setInstanceForTests(&backend);
  testing::internal::CaptureStdout();
  auto bytes = lvtest::runTask(lv::captureLinuxScreen());
  std::string printed = testing::internal::GetCapturedStdout();
  lv::LinuxRemoteBackend::setInstanceForTests(nullptr);

  EXPECT_EQ(grimRuns, std::vector<std::string>{"grim"});
  ASSERT_EQ(fakes.calls("scrot").size(), 1u) << printed;
  EXPECT_EQ(fakes.calls("scrot").front().front(), "--overwrite");
  ASSERT_TRUE(bytes.has_value()) << printed;
  EXPECT_EQ(sizeOf(*bytes), std::make_pair(32, 16));
  EXPECT_NE(printed.find("MQTT_LOGS:: grim failed (exit 1)"), std::string::npos) << printed;
}

}  // namespace
