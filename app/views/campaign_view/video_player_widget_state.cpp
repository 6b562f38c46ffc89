#include "views/campaign_view/video_player_widget_state.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.hpp"
#include "services/linux_playback_gate.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

namespace {

void log(const std::string& message) { zonePrint("[LOG] VideoPlayerWidget: " + message); }
const char* boolText(bool b) { return b ? "true" : "false"; }

std::string durationText(Millis d) {
  long long ms = d.count();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%03lld000", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                ms % 1000);
  return buf;
}

std::string limitText(int attempts) {
  return "(attempt " + std::to_string(attempts) + "/" + std::to_string(VideoPlayerWidgetState::kAttemptLimit) + ")";
}

// Whether a regular file is at the path, asked without blocking the main loop.
struct FileLook {
  std::function<void(bool)> done;
};

void lookForFile(const std::string& path, std::function<void(bool)> done) {
  GFile* file = g_file_new_for_path(path.c_str());
  auto* look = new FileLook{std::move(done)};
  g_file_query_info_async(
      file, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<FileLook> look(static_cast<FileLook*>(data));
        GFileInfo* info = g_file_query_info_finish(G_FILE(source), result, nullptr);
        bool exists = info && g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR;
        if (info) g_object_unref(info);
        look->done(exists);
      },
      look);
  g_object_unref(file);
}

}  // namespace

bool isNetworkVideoUrl(const std::string& url) { return startsWith(url, "http://") || startsWith(url, "https://"); }

VideoPlayerWidgetState::VideoPlayerWidgetState(std::string url, double volume, bool triggered)
    : url_(std::move(url)), volume_(volume), triggered_(triggered) {}

VideoPlayerWidgetState::~VideoPlayerWidgetState() { dispose(); }

void VideoPlayerWidgetState::start() { _initializeVideo(); }

double VideoPlayerWidgetState::clampedVolume() const { return std::isnan(volume_) ? 1.0 : std::clamp(volume_, 0.0, 1.0); }

VideoPlayerWidgetState::Display VideoPlayerWidgetState::display() const {
  if (loading_) return Display::loading;
  if (!controller_ || !controller_->value().initialized) return Display::notInitialized;
  return Display::video;
}

void VideoPlayerWidgetState::_initializeVideo() {
  if (disposed_) return;
  const int generation = ++generation_;
  log("Initializing video: " + url_);
  if (isNetworkVideoUrl(url_)) {
    createController();
    return;
  }
  std::weak_ptr<VideoPlayerWidgetState> weak = weak_from_this();
  lookForFile(url_, [weak, generation](bool exists) {
    auto self = weak.lock();
    if (!self || self->disposed_ || self->generation_ != generation) return;
    self->onFileLooked(generation, exists);
  });
}

void VideoPlayerWidgetState::onFileLooked(int generation, bool exists) {
  if (exists) {
    createController();
    return;
  }
  ++attempts_;
  log("File does not exist " + limitText(attempts_) + ": " + url_);
  if (attempts_ >= kAttemptLimit) {
    log("Giving up after 5 attempts – video will show as not initialized.");
    loading_ = false;
    notifyListeners();
    return;
  }
  retryLater(nullptr, generation);
}

void VideoPlayerWidgetState::retryLater(std::shared_ptr<VideoController> sameController, int generation) {
  std::weak_ptr<VideoPlayerWidgetState> weak = weak_from_this();
  retry_ = Clock::instance().oneShot(kRetryDelay, [weak, sameController, generation] {
    auto self = weak.lock();
    if (!self || self->disposed_) return;
    if (sameController ? self->controller_ != sameController : self->generation_ != generation) return;
    self->_initializeVideo();
  });
}

void VideoPlayerWidgetState::releaseController() {
  if (!controller_) return;
  std::shared_ptr<VideoController> old = std::move(controller_);
  controller_.reset();
  controllerListener_.reset();
  playCheck_.reset();
  notifyListeners();  // the element lets go of the old frames first
  LinuxPlaybackGate::instance().remove(old);
  try {
    (void)old->dispose();
  } catch (...) {
  }
}

void VideoPlayerWidgetState::createController() {
  log(std::string(isNetworkVideoUrl(url_) ? "Network URL" : "File exists") + ", creating controller...");
  releaseController();
  VideoBackend& backend = VideoBackend::instance();
  std::shared_ptr<VideoController> controller =
      isNetworkVideoUrl(url_) ? backend.createNetwork(url_) : backend.createFile(url_);
  LinuxPlaybackGate::instance().registerController(controller, triggered_);
  // The element's controller at once: the element takes its frame view onto the screen before
  // the video opens (a frame view outside any window would get a window of its own).
  controller_ = controller;
  std::weak_ptr<VideoPlayerWidgetState> weak = weak_from_this();
  controllerListener_ = ListenerHandle(*controller, [weak] {
    if (auto self = weak.lock()) self->notifyListeners();
  });
  notifyListeners();
  if (disposed_ || controller_ != controller) return;
  Future<void> initialized = controller->initialize();
  initialized.onDone([weak, controller, initialized] {
    auto self = weak.lock();
    if (!self || self->disposed_ || self->controller_ != controller) return;
    if (initialized.failed())
      self->onInitializeFailed(controller, describeError(initialized.error()));
    else
      self->onInitialized(controller);
  });
}

void VideoPlayerWidgetState::onInitialized(const std::shared_ptr<VideoController>& controller) {
  const VideoValue& v = controller->value();
  log("Video initialized successfully");
  log("Duration: " + durationText(v.duration));
  log("Size: " + std::to_string(v.width) + "x" + std::to_string(v.height));
  log(std::string("IsInitialized: ") + boolText(v.initialized));
  if (v.initialized && !v.hasError()) {
    loading_ = false;
    (void)controller->setVolume(clampedVolume());
    (void)controller->setLooping(true);
    (void)controller->play();
    log("Video play() called");
    notifyListeners();
    std::weak_ptr<VideoPlayerWidgetState> weak = weak_from_this();
    playCheck_ = Clock::instance().oneShot(kPlayCheckDelay, [weak, controller] {
      auto self = weak.lock();
      if (self && !self->disposed_ && self->controller_ == controller) self->playCheck(controller);
    });
    return;
  }
  ++attempts_;
  log("ERROR after initialize() " + limitText(attempts_) + " - hasError=" + boolText(v.hasError()) +
      ", desc=" + v.errorDescription.value_or("null"));
  if (attempts_ >= kAttemptLimit) {
    loading_ = false;
    notifyListeners();
    return;
  }
  retryLater(controller, generation_);
}

void VideoPlayerWidgetState::onInitializeFailed(const std::shared_ptr<VideoController>& controller,
                                                const std::string& error) {
  ++attempts_;
  log("ERROR initializing video " + limitText(attempts_) + ": " + error);
  log("Stack trace: (the video player reports no trace)");
  log("File path: " + url_);
  if (attempts_ >= kAttemptLimit) {
    loading_ = false;
    notifyListeners();
    return;
  }
  retryLater(controller, generation_);
}

void VideoPlayerWidgetState::playCheck(const std::shared_ptr<VideoController>& controller) {
  const VideoValue& v = controller->value();
  log(std::string("After 500ms - IsPlaying: ") + boolText(v.playing) + ", HasError: " + boolText(v.hasError()) +
      ", Position: " + durationText(v.position));
  if (v.errorDescription) log("ERROR after play() - " + *v.errorDescription);
  if (v.initialized && !v.playing) {
    log("WARNING - Video not playing after play() call, trying again...");
    (void)controller->play();
  }
}

void VideoPlayerWidgetState::didUpdate(std::string url, double volume, bool triggered) {
  volume_ = volume;
  triggered_ = triggered;
  if (disposed_ || url == url_) return;
  url_ = std::move(url);
  // The attempts are the element's over its whole life: a new video does not start them afresh.
  retry_.reset();
  releaseController();
  _initializeVideo();
}

void VideoPlayerWidgetState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  retry_.reset();
  playCheck_.reset();
  if (!controller_) return;
  std::shared_ptr<VideoController> old = std::move(controller_);
  controller_.reset();
  controllerListener_.reset();
  LinuxPlaybackGate::instance().remove(old);
  try {
    (void)old->dispose();
  } catch (...) {
  }
}

}  // namespace lv::campaign_view
