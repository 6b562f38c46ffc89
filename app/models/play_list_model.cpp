#include "models/play_list_model.hpp"

#include <chrono>
#include <cstdio>

#include "core/time_format.hpp"
#include "utils/iso_calendar.hpp"

namespace lv {
namespace play_list_model {

namespace {

const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

[[noreturn]] void wrongKind(const char* key, const json* value, const char* expected) {
  std::string got = value ? value->type_name() : "missing";
  if (value && value->is_number_float()) got = "real number";
  throw TypeError(std::string("\"") + key + "\": expected " + expected + ", got " + got);
}

void requireObjectValue(const json& object, const char* record) {
  if (!object.is_object()) throw TypeError(std::string(record) + ": expected an object, got " + object.type_name());
}

std::string requiredText(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || !v->is_string()) wrongKind(key, v, "a text");
  return v->get<std::string>();
}

bool requiredBool(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || !v->is_boolean()) wrongKind(key, v, "a boolean");
  return v->get<bool>();
}

int64_t requiredInt(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || !v->is_number_integer()) wrongKind(key, v, "an integer");
  if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
    wrongKind(key, v, "an integer");
  return v->get<int64_t>();
}

const json& requiredObject(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || !v->is_object()) wrongKind(key, v, "an object");
  return *v;
}

std::optional<std::string> optionalText(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) wrongKind(key, v, "a text or null");
  return v->get<std::string>();
}

// An object under the key, or nullptr when the key is missing or null.
const json* optionalObject(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || v->is_null()) return nullptr;
  if (!v->is_object()) wrongKind(key, v, "an object or null");
  return v;
}

// A list of records under the key; none when the key is missing or null.
template <typename Record>
std::optional<std::vector<Record>> optionalObjectList(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_array()) wrongKind(key, v, "an array or null");
  std::vector<Record> out;
  out.reserve(v->size());
  for (const auto& element : *v) {
    if (!element.is_object()) wrongKind(key, &element, "an array of objects");
    out.push_back(Record::fromJson(element));
  }
  return out;
}

template <typename Record>
ordered_json jsonOrNull(const std::optional<Record>& record) {
  return record ? record->toJson() : ordered_json(nullptr);
}
ordered_json jsonOrNull(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

std::string calendarDateText(const DateTime& t) {
  LocalParts p = t.isUtc ? utcParts(t.instant) : localParts(t.instant);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

int dateNumber(const std::string& part) {
  auto v = parseStrictInt(part);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) throw FormatError("Invalid integer: \"" + part + "\"");
  return static_cast<int>(*v);
}

}  // namespace

// ---------------------------------------------------------------- Days, Time
Days Days::fromJson(const json& object) {
  requireObjectValue(object, "days");
  Days d;
  d.monday = requiredBool(object, "monday");
  d.tuesday = requiredBool(object, "tuesday");
  d.wednesday = requiredBool(object, "wednesday");
  d.thursday = requiredBool(object, "thursday");
  d.friday = requiredBool(object, "friday");
  d.saturday = requiredBool(object, "saturday");
  d.sunday = requiredBool(object, "sunday");
  return d;
}

ordered_json Days::toJson() const {
  ordered_json j = ordered_json::object();
  j["monday"] = monday;
  j["tuesday"] = tuesday;
  j["wednesday"] = wednesday;
  j["thursday"] = thursday;
  j["friday"] = friday;
  j["saturday"] = saturday;
  j["sunday"] = sunday;
  return j;
}

Time Time::fromJson(const json& object) {
  requireObjectValue(object, "time");
  Time t;
  t.from = requiredText(object, "from");
  t.to = requiredText(object, "to");
  return t;
}

ordered_json Time::toJson() const {
  ordered_json j = ordered_json::object();
  j["from"] = from;
  j["to"] = to;
  return j;
}

// ---------------------------------------------------------------- Date
DateTime Date::_parseDate(const std::string& text) {
  if (auto iso = parseIsoCalendarTime(text)) return DateTime{iso->instant, iso->utc};
  // Fallback for dates such as 2024-1-5: year, month and day between dashes, local midnight.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 3) throw FormatError("Invalid date format: " + text);
  std::string day = parts[2];
  if (day.size() < 2) day.insert(0, 2 - day.size(), '0');
  int y = dateNumber(parts[0]);
  int m = dateNumber(parts[1]);
  int d = dateNumber(day);
  return DateTime{localTime(y, m, d), false};
}

Date Date::fromJson(const json& object) {
  requireObjectValue(object, "date");
  Date d;
  d.start = _parseDate(requiredText(object, "start"));
  auto endText = optionalText(object, "end");
  if (endText) {
    d.end = _parseDate(*endText);
  } else {
    // 120 hours on the instant, not five calendar days: across a clock change the local
    // time of day of the end differs from the start's.
    d.end = DateTime{d.start.instant + std::chrono::hours(120), d.start.isUtc};
  }
  return d;
}

ordered_json Date::toJson() const {
  ordered_json j = ordered_json::object();
  j["start"] = calendarDateText(start);
  j["end"] = calendarDateText(end);
  return j;
}

// ---------------------------------------------------------------- Period, SchedulePlaylist
Period Period::fromJson(const json& object) {
  requireObjectValue(object, "period");
  Period p;
  p.days = Days::fromJson(requiredObject(object, "days"));
  p.time = Time::fromJson(requiredObject(object, "time"));
  p.date = Date::fromJson(requiredObject(object, "date"));
  return p;
}

ordered_json Period::toJson() const {
  ordered_json j = ordered_json::object();
  j["days"] = days.toJson();
  j["time"] = time.toJson();
  j["date"] = date.toJson();
  return j;
}

SchedulePlaylist SchedulePlaylist::fromJson(const json& object) {
  requireObjectValue(object, "schedule");
  SchedulePlaylist s;
  s.always_play = requiredBool(object, "always_play");
  if (const json* p = optionalObject(object, "period")) s.period = Period::fromJson(*p);
  return s;
}

ordered_json SchedulePlaylist::toJson() const {
  ordered_json j = ordered_json::object();
  j["always_play"] = always_play;
  j["period"] = jsonOrNull(period);
  return j;
}

// ---------------------------------------------------------------- Playback, Default, Media
Playback Playback::fromJson(const json& object) {
  requireObjectValue(object, "playback");
  Playback p;
  p.mode = requiredText(object, "mode");
  p.count = requiredInt(object, "count");
  p.order = requiredText(object, "order");
  return p;
}

ordered_json Playback::toJson() const {
  ordered_json j = ordered_json::object();
  j["mode"] = mode;
  j["count"] = count;
  j["order"] = order;
  return j;
}

Default Default::fromJson(const json& object) {
  requireObjectValue(object, "default");
  Default d;
  d.duration = requiredText(object, "duration");
  d.transition = requiredText(object, "transition");
  d.volume = optionalText(object, "volume");
  const json* paused = member(object, "is_paused");
  if (paused && !paused->is_null()) {
    if (!paused->is_boolean()) wrongKind("is_paused", paused, "a boolean or null");
    d.is_paused = paused->get<bool>();
  }
  d.other_media_default_volume = optionalText(object, "other_media_default_volume");
  d.ratio = optionalText(object, "ratio");
  return d;
}

ordered_json Default::toJson() const {
  ordered_json j = ordered_json::object();
  j["duration"] = duration;
  j["transition"] = transition;
  j["volume"] = jsonOrNull(volume);
  j["is_paused"] = is_paused;
  j["other_media_default_volume"] = jsonOrNull(other_media_default_volume);
  j["ratio"] = jsonOrNull(ratio);
  return j;
}

Media Media::fromJson(const json& object) {
  requireObjectValue(object, "media");
  Media m;
  m.settings = Default::fromJson(requiredObject(object, "settings"));
  m.schedule = SchedulePlaylist::fromJson(requiredObject(object, "schedule"));
  m.mediaType = requiredText(object, "mediaType");
  m.mediaUrl = requiredText(object, "mediaUrl");
  return m;
}

ordered_json Media::toJson() const {
  ordered_json j = ordered_json::object();
  j["settings"] = settings.toJson();
  j["schedule"] = schedule.toJson();
  j["mediaType"] = mediaType;
  j["mediaUrl"] = mediaUrl;
  return j;
}

// ---------------------------------------------------------------- Playlist, Data, message
Playlist Playlist::fromJson(const json& object) {
  requireObjectValue(object, "playlist");
  Playlist p;
  p.name = requiredText(object, "name");
  p.id = requiredText(object, "id");
  requiredText(object, "playback_type");  // must be there as a text; the playlist keeps none
  if (const json* s = optionalObject(object, "playlist_schedule")) p.playlist_schedule = SchedulePlaylist::fromJson(*s);
  if (const json* b = optionalObject(object, "playback")) p.playback = Playback::fromJson(*b);
  if (const json* d = optionalObject(object, "default")) p.default_ = Default::fromJson(*d);
  p.media = optionalObjectList<Media>(object, "media");
  p.is_paused = requiredBool(object, "is_paused");
  return p;
}

ordered_json Playlist::toJson() const {
  ordered_json j = ordered_json::object();
  j["name"] = name;
  j["id"] = id;
  j["playlist_schedule"] = jsonOrNull(playlist_schedule);
  j["playback"] = jsonOrNull(playback);
  j["default"] = jsonOrNull(default_);
  if (media) {
    ordered_json list = ordered_json::array();
    for (const auto& m : *media) list.push_back(m.toJson());
    j["media"] = std::move(list);
  } else {
    j["media"] = nullptr;
  }
  j["is_paused"] = is_paused;
  return j;
}

Data Data::fromJson(const json& object) {
  requireObjectValue(object, "data");
  Data d;
  d.success = requiredBool(object, "success");
  d.message = requiredText(object, "message");
  d.playback_type = requiredText(object, "playback_type");
  d.playlists = optionalObjectList<Playlist>(object, "playlists").value_or(std::vector<Playlist>{});
  return d;
}

ordered_json Data::toJson() const {
  ordered_json j = ordered_json::object();
  j["success"] = success;
  j["message"] = message;
  j["playback_type"] = playback_type;
  ordered_json list = ordered_json::array();
  for (const auto& p : playlists) list.push_back(p.toJson());
  j["playlists"] = std::move(list);
  return j;
}

PlayListModel PlayListModel::fromJson(const json& object) {
  requireObjectValue(object, "message");
  PlayListModel m;
  m.action = requiredText(object, "action");
  m.data = Data::fromJson(requiredObject(object, "data"));
  m.sender = requiredText(object, "sender");
  return m;
}

ordered_json PlayListModel::toJson() const {
  ordered_json j = ordered_json::object();
  j["action"] = action;
  j["data"] = data.toJson();
  j["sender"] = sender;
  return j;
}

PlayListModel playListModelFromJson(const std::string& text) {
  auto decoded = parseJson(text);
  if (!decoded) throw FormatError("playlist message is not JSON");
  if (!decoded->is_object()) throw TypeError(std::string("playlist message: expected an object, got ") + decoded->type_name());
  return PlayListModel::fromJson(*decoded);
}

}  // namespace play_list_model
}  // namespace lv
