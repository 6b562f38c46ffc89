// The playlist screen's video element: opens a downloaded video file (looking for it up to five
// times, a second apart), hands its controller to the playback gate as a signage video, plays
// it looping at the item's volume and tells its owner once the video is open and when its
// position first reaches its end. Shows a spinner until then, the video stretched over the
// whole area afterwards (the two cross-fade over 500 ms). The video opens once the element is
// inside a window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/clock.hpp"
#include "core/notifier.hpp"
#include "platform/video_player.hpp"
#include "views/view.hpp"

namespace lv::play_list_view {

class VideoPlayerWidget : public View {
 public:
  static constexpr int kAttemptLimit = 5;
  static constexpr Millis kRetryDelay{1000};
  static constexpr int kCrossFadeMs = 500;

  using Ready = std::function<void(const std::shared_ptr<VideoController>& controller)>;

  // onEnded: once, when the position first reaches the duration. onReady: when the video is
  // open and plays (the media loop takes the item's timing from it).
  VideoPlayerWidget(std::string url, std::function<void()> onEnded, double aspectRatio, double volume,
                    Ready onReady = {});
  ~VideoPlayerWidget() override;

  // The element made by this class, or nullptr for any other widget.
  static VideoPlayerWidget* from(GtkWidget* widget);

  const std::string& url() const { return url_; }
  // The open video's controller (none while it is not open).
  std::shared_ptr<VideoController> readyController() const;
  // Another owner's callbacks (the element stays on screen for a new item with its URL).
  void setCallbacks(std::function<void()> onEnded, Ready onReady);
  bool loading() const { return loading_; }
  int attempts() const { return attempts_; }

 private:
  void startWhenAnchored();
  void open();
  void openFile(int generation);
  void onInitialized(const std::shared_ptr<VideoController>& controller, bool failed, const std::string& error);
  void failedAttempt(const std::string& line);
  void onControllerChanged();
  void releaseController();
  void refresh();

  std::string url_;
  std::function<void()> onEnded_;
  double aspectRatio_;
  double volume_;
  Ready onReady_;
  std::shared_ptr<VideoController> controller_;
  ListenerHandle controllerListener_;
  bool loading_ = true;
  bool ended_ = false;
  int attempts_ = 0;
  int generation_ = 0;
  bool started_ = false;
  bool disposed_ = false;
  TimerPtr retry_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GtkWidget* stack_;
  GtkWidget* frameHolder_;
  GtkWidget* frames_ = nullptr;
};

}  // namespace lv::play_list_view
