// What the video element does, apart from drawing: opens its video through the platform video
// player (waiting for a downloaded file that is not there yet, retrying failed openings),
// plays it in a loop at its volume, hands each controller to the playback gate, and checks
// 500 ms after play() that the video really plays. Notifies its listeners on every change of
// what the element shows. All on the main loop; time from Clock::instance().
#pragma once

#include <memory>
#include <string>

#include "core/clock.hpp"
#include "core/notifier.hpp"
#include "platform/video_player.hpp"

namespace lv::campaign_view {

class VideoPlayerWidgetState : public Notifier, public std::enable_shared_from_this<VideoPlayerWidgetState> {
 public:
  // Failed looks for the file and failed openings together, over the element's URL.
  static constexpr int kAttemptLimit = 5;
  static constexpr Millis kRetryDelay{1000};
  static constexpr Millis kPlayCheckDelay{500};

  enum class Display { loading, notInitialized, video };

  // Owned by a shared pointer (waits and callbacks hold weak ones); start() opens the video.
  VideoPlayerWidgetState(std::string url, double volume, bool triggered);
  ~VideoPlayerWidgetState() override;
  void start();
  // The element was given new values: another URL disposes the current video and opens the
  // new one (its attempts go on from the ones before); volume and triggered apply to the next
  // opening.
  void didUpdate(std::string url, double volume, bool triggered);
  // Ends every wait without effect and disposes the video.
  void dispose();

  Display display() const;
  const std::shared_ptr<VideoController>& controller() const { return controller_; }
  const std::string& url() const { return url_; }
  bool loading() const { return loading_; }
  int attempts() const { return attempts_; }
  bool disposed() const { return disposed_; }

 private:
  void _initializeVideo();
  void onFileLooked(int generation, bool exists);
  void createController();
  void onInitialized(const std::shared_ptr<VideoController>& controller);
  void onInitializeFailed(const std::shared_ptr<VideoController>& controller, const std::string& error);
  void retryLater(std::shared_ptr<VideoController> sameController, int generation);
  void playCheck(const std::shared_ptr<VideoController>& controller);
  void releaseController();
  double clampedVolume() const;

  std::string url_;
  double volume_;
  bool triggered_;
  std::shared_ptr<VideoController> controller_;
  ListenerHandle controllerListener_;
  bool loading_ = true;
  int attempts_ = 0;
  int generation_ = 0;
  bool disposed_ = false;
  TimerPtr retry_;
  TimerPtr playCheck_;
};

bool isNetworkVideoUrl(const std::string& url);

}  // namespace lv::campaign_view
