// Playlist rotation for the older playlist message: each playlist in its schedule plays for
// its default duration, then the next; playlists out of schedule are skipped at once. When
// none is in schedule (or there are none) the rotation waits and looks again every 30 s.
#pragma once

#include "view_models/playing_reports.hpp"
#include "view_models/rotation_context.hpp"

namespace lv {

class PlaylistRotation {
 public:
  // The play time that stands for "not in schedule".
  static constexpr int kNotInSchedule = 2;
  static constexpr int kDefaultSeconds = 15;
  static constexpr int kRecheckSeconds = 30;

  explicit PlaylistRotation(RotationContext& context) : c_(context), reports_(context) {}

  // Seconds the playlist at playlistIndex plays, 2 when it is not in schedule.
  int currentDuration();
  void startTimer();
  // Moves to the next playlist, announces it and starts its timer.
  void step();

 private:
  int count() const;
  int durationAt(int index);
  bool anyInSchedule();
  void armRecheck(const char* why);

  RotationContext& c_;
  PlayingReports reports_;
};

}  // namespace lv
