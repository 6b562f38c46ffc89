#include "view_models/playlist_rotation.hpp"

#include <chrono>

#include "core/json.hpp"
#include "view_models/model_log.hpp"
#include "view_models/rotation_schedule.hpp"

namespace lv {

namespace {
// The default duration as whole seconds; 15 when it is absent, not a whole number or below 1.
int defaultSeconds(const play_list_model::Playlist& playlist) {
  if (!playlist.default_) return PlaylistRotation::kDefaultSeconds;
  auto seconds = parseStrictInt(playlist.default_->duration);
  if (!seconds || *seconds < 1) return PlaylistRotation::kDefaultSeconds;
  return *seconds > 86400 * 365 ? 86400 * 365 : static_cast<int>(*seconds);
}
}  // namespace

int PlaylistRotation::count() const { return c_.playlist ? static_cast<int>(c_.playlist->data.playlists.size()) : 0; }

int PlaylistRotation::durationAt(int index) {
  if (index < 0 || index >= count()) return kNotInSchedule;
  const play_list_model::Playlist& playlist = c_.playlist->data.playlists[index];
  // A playlist without a schedule always plays.
  if (!playlist.playlist_schedule || playlistScheduleHolds(*playlist.playlist_schedule, Clock::instance().now()))
    return defaultSeconds(playlist);
  return kNotInSchedule;
}

int PlaylistRotation::currentDuration() {
  int result = durationAt(c_.playlistIndex);
  bool alwaysPlay = false;
  if (c_.playlistIndex >= 0 && c_.playlistIndex < count()) {
    const auto& schedule = c_.playlist->data.playlists[c_.playlistIndex].playlist_schedule;
    alwaysPlay = schedule && schedule->always_play;
  }
  consoleLine("Current Index: " + std::to_string(c_.playlistIndex) + ", Duration: " + std::to_string(result) +
              " seconds, Always Play: " + (alwaysPlay ? "true" : "false"));
  return result;
}

bool PlaylistRotation::anyInSchedule() {
  for (int i = 0; i < count(); ++i)
    if (durationAt(i) != kNotInSchedule) return true;
  return false;
}

void PlaylistRotation::armRecheck(const char* why) {
  consoleLine(std::string(why) + " Rechecking in 30s.");
  c_.playlistTimer = Clock::instance().oneShot(std::chrono::seconds(kRecheckSeconds), c_.startPlaylistTimer);
}

void PlaylistRotation::startTimer() {
  if (c_.playlistTimer) c_.playlistTimer->cancel();
  const int n = count();
  if (n == 0) {
    armRecheck("No playlists to play.");
    return;
  }
  if (c_.playlistIndex < 0 || c_.playlistIndex >= n) c_.playlistIndex = 0;
  const int seconds = currentDuration();
  if (seconds == kNotInSchedule) {
    // Skipping ahead only pays when some playlist can play; otherwise wait for one.
    if (!anyInSchedule()) {
      armRecheck("No playlist in schedule right now.");
      return;
    }
    c_.playlistStep();
    consoleLine("Playlist item not in schedule, skipping timer setup.");
    return;
  }
  c_.playlistTimer = Clock::instance().oneShot(std::chrono::seconds(seconds), c_.playlistStep);
}

void PlaylistRotation::step() {
  const int n = count();
  if (n == 0) {
    c_.startPlaylistTimer();
    return;
  }
  c_.playlistIndex = (((c_.playlistIndex % n) + n) % n + 1) % n;
  const std::string& name = c_.playlist->data.playlists[c_.playlistIndex].name;
  consoleLine("current playlist " + name + " ");
  reports_.announcePlaying(name, std::nullopt);
  c_.notify();
  c_.startPlaylistTimer();
}

}  // namespace lv
