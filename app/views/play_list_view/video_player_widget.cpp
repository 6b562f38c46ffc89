#include "views/play_list_view/video_player_widget.hpp"

#include <cmath>
#include <cstdio>

#include "core/paths.hpp"
#include "services/linux_playback_gate.hpp"
#include "views/campaign_view/element_marks.hpp"

namespace lv::play_list_view {

namespace {
constexpr const char* kSelfKey = "lv-playlist-video-player-widget";

void console(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string attemptText(int attempts) {
  return "(attempt " + std::to_string(attempts) + "/" + std::to_string(VideoPlayerWidget::kAttemptLimit) + ")";
}
}  // namespace

VideoPlayerWidget::VideoPlayerWidget(std::string url, std::function<void()> onEnded, double aspectRatio,
                                     double volume, Ready onReady)
    : url_(std::move(url)),
      onEnded_(std::move(onEnded)),
      aspectRatio_(aspectRatio),
      volume_(volume),
      onReady_(std::move(onReady)) {
  stack_ = gtk_stack_new();
  gtk_widget_set_name(stack_, "PlaylistVideoPlayerWidget");
  gtk_stack_set_transition_type(GTK_STACK(stack_), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
  gtk_stack_set_transition_duration(GTK_STACK(stack_), kCrossFadeMs);
  gtk_stack_add_named(GTK_STACK(stack_), campaign_view::centredSpinnerNew(), "loading");
  frameHolder_ = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(frameHolder_), FALSE);
  gtk_stack_add_named(GTK_STACK(stack_), frameHolder_, "video");
  gtk_widget_show_all(stack_);
  adopt(stack_);
  g_object_set_data(G_OBJECT(stack_), kSelfKey, this);
  g_signal_connect(stack_, "hierarchy-changed", G_CALLBACK(+[](GtkWidget*, GtkWidget*, gpointer self) {
                     static_cast<VideoPlayerWidget*>(self)->startWhenAnchored();
                   }),
                   this);
  startWhenAnchored();
}

VideoPlayerWidget::~VideoPlayerWidget() {
  disposed_ = true;
  *alive_ = false;
  retry_.reset();
  if (widget()) g_object_set_data(G_OBJECT(widget()), kSelfKey, nullptr);
  releaseController();
}

VideoPlayerWidget* VideoPlayerWidget::from(GtkWidget* widget) {
  return widget ? static_cast<VideoPlayerWidget*>(g_object_get_data(G_OBJECT(widget), kSelfKey)) : nullptr;
}

std::shared_ptr<VideoController> VideoPlayerWidget::readyController() const {
  return !loading_ && controller_ && controller_->value().initialized ? controller_ : nullptr;
}

void VideoPlayerWidget::setCallbacks(std::function<void()> onEnded, Ready onReady) {
  onEnded_ = std::move(onEnded);
  onReady_ = std::move(onReady);
}

void VideoPlayerWidget::startWhenAnchored() {
  if (started_ || !gtk_widget_is_toplevel(gtk_widget_get_toplevel(stack_))) return;
  started_ = true;
  open();
}

void VideoPlayerWidget::open() {
  if (disposed_) return;
  const int generation = ++generation_;
  if (!fileExists(url_)) {
    ++attempts_;
    console("Playlist VideoPlayerWidget: file does not exist " + attemptText(attempts_) + ": " + url_);
    if (attempts_ >= kAttemptLimit) {
      console("Playlist VideoPlayerWidget: giving up after 5 attempts \u2013 video will not initialize.");
      return;
    }
    std::weak_ptr<bool> alive = alive_;
    retry_ = Clock::instance().oneShot(kRetryDelay, [this, alive, generation] {
      if (alive.lock() && *alive.lock() && generation == generation_) open();
    });
    return;
  }
  openFile(generation);
}

void VideoPlayerWidget::openFile(int generation) {
  releaseController();
  std::shared_ptr<VideoController> controller = VideoBackend::instance().createFile(url_);
  LinuxPlaybackGate::instance().registerController(controller, false);
  controller_ = controller;
  controllerListener_ = ListenerHandle(*controller, [this] { onControllerChanged(); });
  refresh();
  std::weak_ptr<bool> alive = alive_;
  Future<void> initialized = controller->initialize();
  initialized.onDone([this, alive, controller, initialized, generation] {
    auto a = alive.lock();
    if (!a || !*a || controller_ != controller || generation != generation_) return;
    onInitialized(controller, initialized.failed(), initialized.failed() ? describeError(initialized.error()) : "");
  });
}

void VideoPlayerWidget::onInitialized(const std::shared_ptr<VideoController>& controller, bool failed,
                                      const std::string& error) {
  const VideoValue& v = controller->value();
  if (failed) {
    ++attempts_;
    failedAttempt("Playlist VideoPlayerWidget: error initializing video " + attemptText(attempts_) + ": " + error);
    return;
  }
  if (!v.initialized || v.hasError()) {
    ++attempts_;
    failedAttempt("Playlist VideoPlayerWidget: controller not initialized/has error after initialize " +
                  attemptText(attempts_) + ", hasError=" + (v.hasError() ? "true" : "false") +
                  ", desc=" + v.errorDescription.value_or("null"));
    return;
  }
  loading_ = false;
  (void)controller->setVolume(std::isnan(volume_) ? 1.0 : volume_);
  (void)controller->setLooping(true);
  (void)controller->play();
  refresh();
  if (onReady_) onReady_(controller);
}

void VideoPlayerWidget::failedAttempt(const std::string& line) {
  console(line);
  if (attempts_ >= kAttemptLimit) {
    refresh();
    return;
  }
  const int generation = generation_;
  std::weak_ptr<bool> alive = alive_;
  retry_ = Clock::instance().oneShot(kRetryDelay, [this, alive, generation] {
    if (alive.lock() && *alive.lock() && generation == generation_) open();
  });
}

void VideoPlayerWidget::onControllerChanged() {
  if (!controller_) return;
  const VideoValue& v = controller_->value();
  if (!ended_ && v.initialized && v.duration > Millis(0) && v.position >= v.duration) {
    ended_ = true;
    if (onEnded_) onEnded_();
  }
}

void VideoPlayerWidget::releaseController() {
  if (!controller_) return;
  std::shared_ptr<VideoController> old = std::move(controller_);
  controller_.reset();
  controllerListener_.reset();
  if (frames_) {
    gtk_container_remove(GTK_CONTAINER(frameHolder_), frames_);
    frames_ = nullptr;
  }
  LinuxPlaybackGate::instance().remove(old);
  try {
    (void)old->dispose();
  } catch (...) {
  }
}

void VideoPlayerWidget::refresh() {
  GtkWidget* frames = controller_ ? controller_->frameView() : nullptr;
  if (frames != frames_) {
    if (frames_) gtk_container_remove(GTK_CONTAINER(frameHolder_), frames_);
    frames_ = frames;
    if (frames_) {
      gtk_container_add(GTK_CONTAINER(frameHolder_), frames_);
      gtk_widget_show(frames_);
    }
  }
  const bool video = !loading_ && controller_ && controller_->value().initialized;
  gtk_stack_set_visible_child_name(GTK_STACK(stack_), video ? "video" : "loading");
}

}  // namespace lv::play_list_view
