#include "views/play_list_view/video_playlist_widget_state.hpp"

#include <algorithm>
#include <cstdio>
#include <random>

#include "core/json.hpp"
#include "view_models/rotation_schedule.hpp"

namespace lv::play_list_view {

namespace {

bool endsWith(const std::string& text, const char* ending) {
  const std::string e(ending);
  return text.size() >= e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

std::mt19937& randomness() {
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

// The "duration" setting as whole seconds; none when it is not a whole number of at least 1.
std::optional<int> wholeSeconds(const play_list_model::Media& medium) {
  auto seconds = parseStrictInt(medium.settings.duration);
  if (!seconds || *seconds < 1) return std::nullopt;
  return static_cast<int>(std::min<long long>(*seconds, 86400LL * 365));
}

}  // namespace

MediaKind mediaKindOf(const std::string& url) {
  for (const char* ending : {".mp4", ".avi", ".mov", ".mkv", ".mp3"})
    if (endsWith(url, ending)) return MediaKind::video;
  if (endsWith(url, ".html")) return MediaKind::web;
  return MediaKind::image;
}

double mediaVolume(const play_list_model::Media& medium) {
  if (!medium.settings.volume) return 1.0;
  auto volume = parseStrictDouble(*medium.settings.volume);
  return volume ? std::clamp(*volume, 0.0, 1.0) : 1.0;
}

VideoPlaylistWidgetState::VideoPlaylistWidgetState(std::vector<play_list_model::Media> media, bool shuffle)
    : media_(std::move(media)), shuffle_(shuffle) {}

VideoPlaylistWidgetState::~VideoPlaylistWidgetState() { dispose(); }

void VideoPlaylistWidgetState::start() {
  if (shuffle_) std::shuffle(media_.begin(), media_.end(), randomness());
  startItem(0);
}

void VideoPlaylistWidgetState::update(std::vector<play_list_model::Media> media, bool shuffle) {
  media_ = std::move(media);
  shuffle_ = shuffle;
  if (index_ >= static_cast<int>(media_.size())) index_ = 0;
  redraw();
}

void VideoPlaylistWidgetState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  timer_.reset();
  fade_.reset();
}

const play_list_model::Media* VideoPlaylistWidgetState::shownMedium() const {
  if (media_.empty()) return nullptr;
  const int i = index_ < static_cast<int>(media_.size()) ? index_ : 0;
  return &media_[i];
}

void VideoPlaylistWidgetState::redraw() {
  if (onRedraw && !disposed_) onRedraw();
}

void VideoPlaylistWidgetState::armEnd(int seconds) {
  const int start = starts_;
  timer_ = Clock::instance().oneShot(std::chrono::seconds(seconds), [this, start] { _itemEnd(start); });
}

void VideoPlaylistWidgetState::startItem(int i) {
  if (disposed_ || i < 0 || i >= static_cast<int>(media_.size())) return;
  index_ = i;
  const int start = ++starts_;
  const play_list_model::Media& medium = media_[i];
  if (!playlistScheduleHolds(medium.schedule, Clock::instance().now())) {
    _itemEnd(start);
    return;
  }
  const MediaKind kind = mediaKindOf(medium.mediaUrl);
  const int fallback = kind == MediaKind::image ? kImageDefaultSeconds : kDefaultSeconds;
  armEnd(wholeSeconds(medium).value_or(fallback));
  redraw();
}

void VideoPlaylistWidgetState::videoReady(const std::string& url, const std::shared_ptr<VideoController>& controller) {
  if (disposed_ || !controller || timedStart_ == starts_ || endedStart_ == starts_) return;
  const play_list_model::Media* medium = shownMedium();
  if (!medium || medium->mediaUrl != url || mediaKindOf(url) != MediaKind::video) return;
  timedStart_ = starts_;
  const long long own = controller->value().duration.count() / 1000;
  const int seconds = wholeSeconds(*medium).value_or(static_cast<int>(std::min<long long>(own, 86400LL * 365)));
  // A video that knows no length of its own keeps the pending time.
  if (seconds < 1) return;
  std::printf("Video duration set to %d seconds\n", seconds);
  std::fflush(stdout);
  armEnd(seconds);
}

void VideoPlaylistWidgetState::_itemEnd(int start) {
  // Each start of an item ends once, by whichever end signal comes first.
  if (start != starts_ || endedStart_ == start) return;
  endedStart_ = start;
  timer_.reset();
  if (disposed_) return;
  opacity_ = 0.0;
  redraw();
  fade_ = Clock::instance().oneShot(kFade, [this] { afterFade(); });
}

void VideoPlaylistWidgetState::afterFade() {
  if (disposed_) return;
  const int n = static_cast<int>(media_.size());
  int next = 0;
  if (n > 0) {
    if (shuffle_)
      next = std::uniform_int_distribution<int>(0, n - 1)(randomness());
    else
      next = (index_ + 1) % n;
  }
  index_ = next;
  opacity_ = 1.0;
  if (n == 0) {
    redraw();
    return;
  }
  startItem(next);
}

}  // namespace lv::play_list_view
