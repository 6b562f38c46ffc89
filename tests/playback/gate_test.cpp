// The playback gate with real GStreamer videos: the rule table (working hours, full-screen and
// overlay triggers, kiosk pages) with each video's state after every change, a change that
// lands while the gate is busy with a video, videos paused by someone else, the watch timer,
// and how often the gate looks at a video whose position alone changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "playback_fixture.hpp"
#include "services/linux_playback_gate.hpp"
#include "services/linux_playback_health.hpp"

namespace playbacktest {
namespace {

using lv::LinuxPlaybackGate;
using lv::Millis;

LinuxPlaybackGate& gate() { return LinuxPlaybackGate::instance(); }

// "playing" or "paused", as the controller says and as the pipeline is.
std::string stateOf(const std::shared_ptr<lv::VideoController>& video) {
  lvtest::pumpLoop(20);
  const bool playing = video->value().playing;
  const std::string pipeline = pipelineState(video);
  if (playing && pipeline == "PLAYING") return "playing";
  if (!playing && pipeline == "PAUSED") return "paused";
  return "inconsistent (" + std::string(playing ? "playing" : "paused") + ", pipeline " + pipeline + ")";
}

class GateTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    if (IsSkipped()) return;
    if (patternClip().empty()) GTEST_SKIP() << "ffmpeg cannot make the test clip";
  }
};

TEST_F(GateTest, TheRuleDecidesForSignageAndTriggerVideosAfterEveryChange) {
  auto signage = playingVideo(patternClip(), false);
  ASSERT_EQ(stateOf(signage), "playing");

  struct Step {
    const char* change;
    std::function<void()> apply;
    const char* signage;
    const char* trigger;  // nullptr: the trigger video is not open yet
  };
  std::shared_ptr<lv::VideoController> trigger;
  const std::vector<Step> steps = {
      {"full-screen trigger on screen", [] { showTrigger("full"); }, "paused", nullptr},
      {"its video opens", [&] { trigger = playingVideo(patternClip(), true); }, "paused", "playing"},
      {"off hours", [] { setWorkingHours(false); }, "paused", "paused"},
      {"working hours again", [] { setWorkingHours(true); }, "paused", "playing"},
      {"the trigger is drawn over signage instead", [] { endTrigger(); showTrigger("top"); }, "playing", "playing"},
      {"a kiosk page shows", [] { setKioskShowing(true); }, "paused", "playing"},
      {"the trigger ends", [] { endTrigger(); }, "paused", "paused"},
      {"the kiosk page ends", [] { setKioskShowing(false); }, "playing", "paused"},
      {"off hours with a trigger on screen", [] { setWorkingHours(false); showTrigger("full"); }, "paused", "paused"},
      {"working hours, trigger still on screen", [] { setWorkingHours(true); }, "paused", "playing"},
      {"the trigger ends", [] { endTrigger(); }, "playing", "paused"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    EXPECT_EQ(stateOf(signage), step.signage);
    if (step.trigger) {
      ASSERT_TRUE(trigger);
      EXPECT_EQ(stateOf(trigger), step.trigger);
      EXPECT_EQ(gate().triggered(trigger.get()), std::optional<bool>(true));
    }
  }
  EXPECT_FALSE(gate().pausedByGate(signage.get()));
  EXPECT_TRUE(gate().pausedByGate(trigger.get()));
}

TEST_F(GateTest, AVideoPausedByItsElementStaysPaused) {
  auto video = playingVideo(patternClip(), false);
  ASSERT_EQ(stateOf(video), "playing");
  lvtest::waitFor(video->pause());
  setKioskShowing(true);
  setKioskShowing(false);
  EXPECT_EQ(stateOf(video), "paused");
  EXPECT_FALSE(gate().pausedByGate(video.get()));
}

// A real video whose pauses the gate waits for until the test lets them finish.
class HeldPauses : public lv::VideoController {
 public:
  explicit HeldPauses(std::shared_ptr<lv::VideoController> inner) : inner_(std::move(inner)) {
    forward_ = lv::ListenerHandle(*inner_, [this] { notifyListeners(); });
  }
  lv::Future<void> initialize() override { return inner_->initialize(); }
  lv::Future<void> play() override { return inner_->play(); }
  lv::Future<void> pause() override {
    (void)inner_->pause();
    held_.emplace_back();
    return held_.back().future();
  }
  lv::Future<void> seekTo(Millis position) override { return inner_->seekTo(position); }
  lv::Future<void> setLooping(bool looping) override { return inner_->setLooping(looping); }
  lv::Future<void> setVolume(double volume) override { return inner_->setVolume(volume); }
  lv::Future<void> dispose() override { return inner_->dispose(); }
  const lv::VideoValue& value() const override { return inner_->value(); }
  GtkWidget* frameView() override { return inner_->frameView(); }
  const std::string& source() const override { return inner_->source(); }

  void release() {
    auto held = std::move(held_);
    for (auto& c : held) c.complete();
  }
  size_t heldCount() const { return held_.size(); }
  const std::shared_ptr<lv::VideoController>& inner() const { return inner_; }

 private:
  std::shared_ptr<lv::VideoController> inner_;
  lv::ListenerHandle forward_;
  std::vector<lv::Completer<void>> held_;
};

TEST_F(GateTest, TheLatestRuleWinsOnceABusyVideoIsFree) {
  window();
  auto real = lv::VideoBackend::instance().createFile(patternClip());
  auto video = std::make_shared<HeldPauses>(real);
  videos_.push_back(video);
  gate().registerController(video, false);
  gtk_box_pack_start(GTK_BOX(slot()), video->frameView(), TRUE, TRUE, 0);
  gtk_widget_show(video->frameView());
  lvtest::waitFor(video->initialize(), 30000);
  (void)video->setLooping(true);
  (void)video->play();
  ASSERT_EQ(stateOf(real), "playing");

  setKioskShowing(true);  // the gate pauses and waits for the pause
  ASSERT_EQ(video->heldCount(), 1u);
  EXPECT_TRUE(gate().busy(video.get()));
  setKioskShowing(false);  // lands while the gate is busy with the video
  EXPECT_EQ(stateOf(real), "paused");
  video->release();
  EXPECT_EQ(stateOf(real), "playing");
  EXPECT_FALSE(gate().busy(video.get()));
  EXPECT_FALSE(gate().pausedByGate(video.get()));

}

TEST_F(GateTest, TheWatchRunsOnlyWhileVideosAreRegistered) {
  auto first = playingVideo(patternClip(), false);
  auto second = playingVideo(patternClip(), false);
  EXPECT_TRUE(gate().watching());
  gate().remove(first);
  EXPECT_TRUE(gate().watching());
  gate().remove(second);
  EXPECT_FALSE(gate().watching());
  EXPECT_EQ(gate().registeredCount(), 0u);
  gate().remove(nullptr);
  gate().registerController(first, false);
  gate().registerController(first, true);  // already registered: unchanged
  EXPECT_TRUE(gate().watching());
  EXPECT_EQ(gate().triggered(first.get()), std::optional<bool>(false));
}

// A controller that moves its position on request and counts how often its value is read.
class CountingController : public lv::VideoController {
 public:
  CountingController() {
    value_.initialized = true;
    value_.playing = true;
    value_.looping = true;
    value_.duration = Millis(60'000);
  }
  lv::Future<void> initialize() override { return lv::readyFuture(); }
  lv::Future<void> play() override {
    value_.playing = true;
    notifyListeners();
    return lv::readyFuture();
  }
  lv::Future<void> pause() override {
    value_.playing = false;
    notifyListeners();
    return lv::readyFuture();
  }
  lv::Future<void> seekTo(Millis p) override {
    value_.position = p;
    return lv::readyFuture();
  }
  lv::Future<void> setLooping(bool) override { return lv::readyFuture(); }
  lv::Future<void> setVolume(double) override { return lv::readyFuture(); }
  lv::Future<void> dispose() override { return lv::readyFuture(); }
  const lv::VideoValue& value() const override {
    ++reads;
    return value_;
  }
  GtkWidget* frameView() override { return nullptr; }
  const std::string& source() const override { return source_; }
  void frame(Millis position) {
    value_.position = position;
    notifyListeners();
  }
  mutable int reads = 0;

 private:
  lv::VideoValue value_;
  std::string source_ = "counting";
};

TEST_F(GateTest, PositionChangesAloneAreLookedAtAboutOnceASecond) {
  auto video = std::make_shared<CountingController>();
  gate().registerController(video, false);
  // One second of frames at 50 fps.
  video->reads = 0;
  for (int i = 1; i <= 50; ++i) {
    time.advance(Millis(20));
    video->frame(Millis(i * 20));
  }
  // One glance at the value per frame; the progress test and the rule about once a second
  // (each of them reads the value again).
  EXPECT_GE(video->reads, 50);
  EXPECT_LE(video->reads, 60);
  // Anything else than the position is looked at at once.
  video->reads = 0;
  setKioskShowing(true);
  EXPECT_FALSE(video->value().playing);
  setKioskShowing(false);
  EXPECT_TRUE(video->value().playing);
  gate().remove(video);
}

TEST(PlaybackHealth, StallsAfter45SecondsOr180WhileBuffering) {
  struct Case {
    const char* name;
    bool buffering;
    long long firstReport;  // ms after the position was first seen
  };
  for (const Case& c : {Case{"decoding", false, 45'000}, Case{"buffering", true, 180'000}}) {
    SCOPED_TRACE(c.name);
    lv::LinuxPlaybackHealth health;
    const Millis stuck(12'000);
    EXPECT_FALSE(health.sample(c.buffering, true, 1000, stuck));
    EXPECT_FALSE(health.sample(c.buffering, true, 1000 + c.firstReport - 1, stuck));
    EXPECT_TRUE(health.sample(c.buffering, true, 1000 + c.firstReport, stuck));
    // Reported again one interval later, as long as it stays stuck.
    EXPECT_FALSE(health.sample(c.buffering, true, 1000 + 2 * c.firstReport - 1, stuck));
    EXPECT_TRUE(health.sample(c.buffering, true, 1000 + 2 * c.firstReport, stuck));
  }
  lv::LinuxPlaybackHealth health;
  EXPECT_FALSE(health.sample(false, true, 0, Millis(12'000)));
  EXPECT_FALSE(health.sample(false, false, 50'000, Millis(12'000)));  // paused: forgets
  EXPECT_FALSE(health.sample(false, true, 60'000, Millis(12'000)));
  EXPECT_FALSE(health.sample(false, true, 104'999, Millis(12'000)));
  EXPECT_TRUE(health.sample(false, true, 105'000, Millis(12'000)));
  EXPECT_FALSE(health.sample(false, true, 200'000, Millis(12'500)));  // moved on
}

}  // namespace
}  // namespace playbacktest
