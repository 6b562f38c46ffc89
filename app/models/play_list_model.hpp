// The playlist message ("publish_playlist") as typed records. Reading is strict: required keys
// must hold exactly their kind of value, and one bad value fails the whole message.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace lv {
namespace play_list_model {

// A key is missing, null or holds another kind of value than its record asks for.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A text could not be read as what it stands for (JSON text, a date, an integer part of a date).
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A date-time as read: the instant and whether it was read as UTC (a text with a zone) or as
// local time; the calendar fields written back come from that same reading.
struct DateTime {
  WallTime instant;
  bool isUtc = false;
};

struct Days {
  bool monday = false;
  bool tuesday = false;
  bool wednesday = false;
  bool thursday = false;
  bool friday = false;
  bool saturday = false;
  bool sunday = false;

  static Days fromJson(const json& object);
  ordered_json toJson() const;
};

struct Time {
  std::string from;  // hours:minutes:seconds
  std::string to;

  static Time fromJson(const json& object);
  ordered_json toJson() const;
};

struct Date {
  DateTime start;
  DateTime end;  // start + 120 h when the message gives no end

  static Date fromJson(const json& object);
  // Writes "start" and "end" as year-month-day only.
  ordered_json toJson() const;

 private:
  static DateTime _parseDate(const std::string& text);
};

struct Period {
  Days days;
  Time time;
  Date date;

  static Period fromJson(const json& object);
  ordered_json toJson() const;
};

struct SchedulePlaylist {
  bool always_play = false;
  std::optional<Period> period;

  static SchedulePlaylist fromJson(const json& object);
  ordered_json toJson() const;
};

struct Playback {
  std::string mode;
  int64_t count = 0;
  std::string order;  // "shuffle" shuffles

  static Playback fromJson(const json& object);
  ordered_json toJson() const;
};

// Default settings of a playlist, and the settings of each medium. Written under "default".
struct Default {
  std::string duration;  // whole seconds, as a text
  std::string transition;
  std::optional<std::string> volume;
  bool is_paused = false;
  std::optional<std::string> other_media_default_volume;
  std::optional<std::string> ratio;

  static Default fromJson(const json& object);
  ordered_json toJson() const;
};

struct Media {
  Default settings;
  SchedulePlaylist schedule;
  std::string mediaType;
  std::string mediaUrl;

  static Media fromJson(const json& object);
  ordered_json toJson() const;
};

struct Playlist {
  std::string name;
  std::string id;
  std::optional<SchedulePlaylist> playlist_schedule;
  std::optional<Playback> playback;
  std::optional<Default> default_;  // key "default"
  std::optional<std::vector<Media>> media;  // none when the message has no "media"
  bool is_paused = false;

  static Playlist fromJson(const json& object);
  ordered_json toJson() const;
};

struct Data {
  bool success = false;
  std::string message;
  std::string playback_type;
  std::vector<Playlist> playlists;

  static Data fromJson(const json& object);
  ordered_json toJson() const;
};

struct PlayListModel {
  std::string action;
  Data data;
  std::string sender;

  static PlayListModel fromJson(const json& object);
  ordered_json toJson() const;
};

// Decodes the JSON text (its top level must be an object) and reads the whole message.
// Throws TypeError or FormatError.
PlayListModel playListModelFromJson(const std::string& text);

}  // namespace play_list_model

using play_list_model::PlayListModel;
using play_list_model::playListModelFromJson;

}  // namespace lv
