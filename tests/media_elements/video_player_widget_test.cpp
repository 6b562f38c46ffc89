// The video element against a fake video backend in virtual time: looking for a file that is
// not there yet, giving up, retries with fresh controllers, the playback gate, URL changes and
// disposal during a wait.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "media_fixture.hpp"
#include "platform/video_player.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_playback_gate.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/video_player_widget.hpp"

namespace mediatest {
namespace {

using namespace std::chrono_literals;
using lv::campaign_view::VideoElement;
using lv::campaign_view::VideoPlayerWidget;
using lv::campaign_view::VideoPlayerWidgetState;

// What happened, in order, across all fake controllers.
using Events = std::vector<std::string>;

class FakeController : public lv::VideoController {
 public:
  FakeController(std::string source, Events& events, bool failInit, bool refusesFirstPlay)
      : source_(std::move(source)), events_(events), failInit_(failInit), refusesFirstPlay_(refusesFirstPlay) {
    frames_ = gtk_drawing_area_new();
    g_object_ref_sink(frames_);
  }
  ~FakeController() override { g_object_unref(frames_); }

  lv::Future<void> initialize() override {
    events_.push_back("initialize " + source_);
    lv::Completer<void> c;
    if (failInit_) {
      value_.errorDescription = "cannot open " + source_;
      notifyListeners();
      c.fail(std::make_exception_ptr(std::runtime_error("cannot open " + source_)));
    } else {
      value_.initialized = true;
      value_.duration = lv::Millis(10000);
      value_.width = 320;
      value_.height = 240;
      notifyListeners();
      c.complete();
    }
    return c.future();
  }
  lv::Future<void> play() override {
    ++plays;
    if (!(refusesFirstPlay_ && plays == 1)) value_.playing = true;
    notifyListeners();
    return lv::readyFuture();
  }
  lv::Future<void> pause() override {
    value_.playing = false;
    return lv::readyFuture();
  }
  lv::Future<void> seekTo(lv::Millis) override { return lv::readyFuture(); }
  lv::Future<void> setLooping(bool looping) override {
    value_.looping = looping;
    return lv::readyFuture();
  }
  lv::Future<void> setVolume(double volume) override {
    value_.volume = volume;
    return lv::readyFuture();
  }
  lv::Future<void> dispose() override {
    events_.push_back("dispose " + source_ +
                      (lv::LinuxPlaybackGate::instance().isRegistered(this) ? " (still registered)" : ""));
    disposed = true;
    return lv::readyFuture();
  }
  const lv::VideoValue& value() const override { return value_; }
  GtkWidget* frameView() override { return disposed ? nullptr : frames_; }
  const std::string& source() const override { return source_; }

  int plays = 0;
  bool disposed = false;

 private:
  std::string source_;
  Events& events_;
  bool failInit_;
  bool refusesFirstPlay_;
  lv::VideoValue value_;
  GtkWidget* frames_;
};

class FakeBackend : public lv::VideoBackend {
 public:
  std::shared_ptr<lv::VideoController> createNetwork(const std::string& url) override { return make(url); }
  std::shared_ptr<lv::VideoController> createFile(const std::string& path) override { return make(path); }

  std::shared_ptr<lv::VideoController> make(const std::string& source) {
    events.push_back("create " + source);
    bool fail = failuresLeft > 0;
    if (fail) --failuresLeft;
    auto c = std::make_shared<FakeController>(source, events, fail, refuseFirstPlay);
    created.push_back(c);
    return c;
  }

  Events events;
  std::vector<std::shared_ptr<FakeController>> created;
  int failuresLeft = 0;
  bool refuseFirstPlay = false;
};

class VideoElementTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    lv::VideoBackend::setInstance(&backend);
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    window_ = nullptr;
    lv::VideoBackend::setInstance(nullptr);
  }

  VideoPlayerWidget& open(const std::string& url, double volume = 1.0, bool triggered = false) {
    GtkWidget* w = lv::campaign_view::MediaElements::instance().video(VideoElement{url, volume, triggered});
    element = VideoPlayerWidget::from(w);
    show(w, 320, 240);
    return *element;
  }
  VideoPlayerWidgetState& state() { return element->state(); }
  // Lets the file look that the last step started come back.
  bool settle(const std::function<bool()>& done) { return lvtest::runLoopUntil(done, lvtest::kEventBoundMs); }
  std::string labelsText(GtkWidget* root) {
    std::string out;
    if (GTK_IS_LABEL(root)) out += std::string(gtk_label_get_text(GTK_LABEL(root))) + "\n";
    if (GTK_IS_CONTAINER(root)) {
      GList* kids = gtk_container_get_children(GTK_CONTAINER(root));
      for (GList* k = kids; k; k = k->next) out += labelsText(GTK_WIDGET(k->data));
      g_list_free(kids);
    }
    return out;
  }
  void writeVideoFile(const std::string& path) { ASSERT_TRUE(g_file_set_contents(path.c_str(), "clip", 4, nullptr)); }

  lvtest::VirtualTime time;
  FakeBackend backend;
  VideoPlayerWidget* element = nullptr;
};

// A trigger entry on screen for the test's lifetime: the playback gate lets trigger videos play
// only then.
class TriggerOnScreen {
 public:
  TriggerOnScreen() {
    auto& engine = lv::LinuxInteractivity::instance();
    lv::json item = {{"id", "t"}, {"on_demand", true}, {"triggers", lv::json::array({{{"trigger_type", "play"}}})}};
    lvtest::waitFor(engine.replace(lv::json::array({item})));
    engine.activate("t", "local_api");
  }
  ~TriggerOnScreen() { lv::LinuxInteractivity::instance().finish(); }
};

TEST_F(VideoElementTest, AFileWrittenAfterTwoAndAHalfSecondsIsFoundOnTheFourthLook) {
  TriggerOnScreen trigger;
  ASSERT_TRUE(lv::LinuxInteractivity::instance().current());
  const std::string path = home.path("late.mp4");
  open(path, 1.5, true);
  EXPECT_STREQ(element->shownName(), "loading");
  ASSERT_TRUE(settle([&] { return state().attempts() == 1; }));
  time.advance(1s);
  ASSERT_TRUE(settle([&] { return state().attempts() == 2; }));
  time.advance(1s);
  ASSERT_TRUE(settle([&] { return state().attempts() == 3; }));
  time.advance(500ms);
  writeVideoFile(path);
  EXPECT_TRUE(backend.created.empty());
  time.advance(500ms);
  ASSERT_TRUE(settle([&] { return !backend.created.empty(); }));

  EXPECT_EQ(state().attempts(), 3);  // found on the fourth look
  auto& video = *backend.created[0];
  EXPECT_EQ(backend.events, (Events{"create " + path, "initialize " + path}));
  EXPECT_TRUE(video.value().playing);
  EXPECT_TRUE(video.value().looping);
  EXPECT_DOUBLE_EQ(video.value().volume, 1.0);  // 150 % plays at full volume
  EXPECT_EQ(lv::LinuxPlaybackGate::instance().triggered(&video), std::optional<bool>(true));
  EXPECT_STREQ(element->shownName(), "video");
  EXPECT_EQ(gtk_widget_get_parent(video.frameView()) != nullptr, true);

  // The play check finds it playing and leaves it alone.
  time.advance(500ms);
  EXPECT_EQ(video.plays, 1);
}

TEST_F(VideoElementTest, AFileThatNeverAppearsGivesUpAfterTheFifthLookAndShowsItsPath) {
  const std::string path = home.path("never.mp4");
  open(path);
  for (int look = 1; look <= 5; ++look) {
    ASSERT_TRUE(settle([&] { return state().attempts() == look; })) << "look " << look;
    if (look < 5) {
      EXPECT_TRUE(state().loading());
      time.advance(1s);
    }
  }
  EXPECT_FALSE(state().loading());  // about 4 s after creation
  EXPECT_EQ(time.clock().pendingTimers(), 0u);
  waitFrames(2);
  EXPECT_STREQ(element->shownName(), "notInitialized");
  std::string shown = labelsText(element->widget());
  EXPECT_NE(shown.find("Video not initialized"), std::string::npos) << shown;
  EXPECT_NE(shown.find("File: " + path), std::string::npos) << shown;

  time.advance(10s);
  lvtest::pumpLoop(50);
  EXPECT_EQ(state().attempts(), 5);
  EXPECT_TRUE(backend.created.empty());
}

TEST_F(VideoElementTest, FailedOpeningsShareTheAttemptsWithLaterMissingLooks) {
  const std::string path = home.path("flaky.mp4");
  writeVideoFile(path);
  backend.failuresLeft = 2;
  open(path, 0.0);
  ASSERT_TRUE(settle([&] { return state().attempts() == 1; }));
  time.advance(1s);
  ASSERT_TRUE(settle([&] { return state().attempts() == 2; }));
  ASSERT_EQ(backend.created.size(), 2u);
  EXPECT_TRUE(backend.created[0]->disposed);  // each retry opens a fresh controller
  EXPECT_FALSE(lv::LinuxPlaybackGate::instance().isRegistered(backend.created[0].get()));
  g_remove(path.c_str());
  for (int attempt = 3; attempt <= 5; ++attempt) {
    time.advance(1s);
    ASSERT_TRUE(settle([&] { return state().attempts() == attempt; })) << attempt;
  }
  EXPECT_FALSE(state().loading());
  EXPECT_EQ(backend.created.size(), 2u);
  EXPECT_STREQ(element->shownName(), "notInitialized");
  EXPECT_NE(labelsText(element->widget()).find("Error: cannot open " + path), std::string::npos);
}

TEST_F(VideoElementTest, DisposalDuringTheWaitStartsNothing) {
  open(home.path("gone.mp4"));
  ASSERT_TRUE(settle([&] { return state().attempts() == 1; }));
  std::weak_ptr<lv::campaign_view::VideoPlayerWidgetState> weak = state().weak_from_this();
  gtk_widget_destroy(window_);
  window_ = nullptr;
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(time.clock().pendingTimers(), 0u);
  writeVideoFile(home.path("gone.mp4"));
  time.advance(5s);
  lvtest::pumpLoop(100);
  EXPECT_TRUE(backend.created.empty());
}

TEST_F(VideoElementTest, DisposalOfAPlayingVideoTakesItOutOfTheGate) {
  const std::string path = home.path("play.mp4");
  writeVideoFile(path);
  open(path);
  ASSERT_TRUE(settle([&] { return !backend.created.empty(); }));
  auto video = backend.created[0];
  EXPECT_TRUE(lv::LinuxPlaybackGate::instance().isRegistered(video.get()));
  gtk_widget_destroy(window_);
  window_ = nullptr;
  EXPECT_TRUE(video->disposed);
  EXPECT_EQ(backend.events.back(), "dispose " + path);  // removed from the gate first
  EXPECT_EQ(time.clock().pendingTimers(), 0u);          // the play check too
}

TEST_F(VideoElementTest, AnotherUrlDisposesTheOldControllerFirstAndTheAttemptsGoOn) {
  const std::string first = home.path("first.mp4");
  const std::string second = home.path("second.mp4");
  const std::string third = home.path("third.mp4");
  writeVideoFile(first);
  open(first);
  ASSERT_TRUE(settle([&] { return !backend.created.empty(); }));
  writeVideoFile(second);
  element->update(VideoElement{second, 0.3, false});
  ASSERT_TRUE(settle([&] { return backend.created.size() == 2; }));
  EXPECT_EQ(backend.events, (Events{"create " + first, "initialize " + first, "dispose " + first,
                                    "create " + second, "initialize " + second}));
  EXPECT_DOUBLE_EQ(backend.created[1]->value().volume, 0.3);
  EXPECT_EQ(lv::LinuxPlaybackGate::instance().registeredCount(), 1u);

  // The same URL again changes nothing.
  element->update(VideoElement{second, 1.0, true});
  lvtest::pumpLoop(50);
  EXPECT_EQ(backend.created.size(), 2u);

  // A missing third video after two failed looks at a missing one: the element's attempts go
  // on, so it gives up after three looks of its own.
  element->update(VideoElement{home.path("missing.mp4"), 1.0, false});
  ASSERT_TRUE(settle([&] { return state().attempts() == 1; }));
  EXPECT_STREQ(element->shownName(), "notInitialized");
  time.advance(1s);
  ASSERT_TRUE(settle([&] { return state().attempts() == 2; }));
  element->update(VideoElement{third, 1.0, false});
  for (int attempt = 3; attempt <= 5; ++attempt) {
    if (attempt > 3) time.advance(1s);
    ASSERT_TRUE(settle([&] { return state().attempts() == attempt; })) << attempt;
    EXPECT_EQ(state().url(), third);
  }
  EXPECT_EQ(time.clock().pendingTimers(), 0u);
  writeVideoFile(third);
  time.advance(2s);
  lvtest::pumpLoop(50);
  EXPECT_EQ(backend.created.size(), 2u);
}

TEST_F(VideoElementTest, APlayThatDidNotTakeIsRepeatedAfterHalfASecond) {
  const std::string url = "https://videos.example/clip.mp4";
  backend.refuseFirstPlay = true;
  open(url);
  ASSERT_EQ(backend.created.size(), 1u);  // network URLs are not looked for
  auto& video = *backend.created[0];
  EXPECT_EQ(video.plays, 1);
  time.advance(499ms);
  EXPECT_EQ(video.plays, 1);
  time.advance(1ms);
  EXPECT_EQ(video.plays, 2);
  EXPECT_TRUE(video.value().playing);
}

}  // namespace
}  // namespace mediatest
