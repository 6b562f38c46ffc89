// What the playlist screen's media loop does, apart from drawing: plays the media of one
// playlist one after the other (or in random order for "shuffle"), each for its "duration"
// (images 5 s and other media 10 s without a whole number; a video whose duration is not given
// plays its own length once it is open), skips media outside their schedule, fades out over
// 500 ms between two media, and takes a new playlist's media without starting again.
// All on the main loop; time from Clock::instance().
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "models/play_list_model.hpp"
#include "platform/video_player.hpp"

namespace lv::play_list_view {

enum class MediaKind { video, web, image };

// By the URL's ending alone (case-sensitive): ".mp4", ".avi", ".mov", ".mkv" and ".mp3" are
// videos, ".html" web pages, anything else an image.
MediaKind mediaKindOf(const std::string& url);
// The "volume" setting as a decimal number; 1 (the player's default) without a readable one.
double mediaVolume(const play_list_model::Media& medium);

class VideoPlaylistWidgetState {
 public:
  static constexpr Millis kFade{500};
  static constexpr int kDefaultSeconds = 10;
  static constexpr int kImageDefaultSeconds = 5;

  // media: a copy of the playlist's list (shuffling it never touches the player model).
  VideoPlaylistWidgetState(std::vector<play_list_model::Media> media, bool shuffle);
  ~VideoPlaylistWidgetState();

  // Starts the first item.
  void start();
  // The next playlist: from now on its media play, going on at the current index (its first
  // medium when the index lies beyond the new list).
  void update(std::vector<play_list_model::Media> media, bool shuffle);
  // Ends every pending timer without effect.
  void dispose();

  // The medium to show (none for an empty list).
  const play_list_model::Media* shownMedium() const;
  int index() const { return index_; }
  double opacity() const { return opacity_; }
  bool disposed() const { return disposed_; }
  const std::vector<play_list_model::Media>& media() const { return media_; }
  // How many items were started so far (skipped ones included).
  int starts() const { return starts_; }

  // The end signal of the item on screen (its video reached its end).
  void endItem() { _itemEnd(starts_); }
  // The display element's video of the item on screen is open: a video item without a
  // whole-number duration plays the video's own length.
  void videoReady(const std::string& url, const std::shared_ptr<VideoController>& controller);

  // Called after every change of what the loop shows.
  std::function<void()> onRedraw;

 private:
  void startItem(int i);
  void armEnd(int seconds);
  void _itemEnd(int start);
  void afterFade();
  void redraw();

  std::vector<play_list_model::Media> media_;
  bool shuffle_;
  int index_ = 0;
  double opacity_ = 1.0;
  bool disposed_ = false;
  int starts_ = 0;           // the item start that is on screen
  int endedStart_ = 0;       // the last item start that has ended
  int timedStart_ = 0;       // the last item start whose video set its time
  TimerPtr timer_;           // the pending end timer of the item on screen
  TimerPtr fade_;
};

}  // namespace lv::play_list_view
