#include "services/linux_pop_queue.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/json_fields.hpp"
#include "core/time_format.hpp"

namespace lv {

namespace {

std::string trimLower(std::string s) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t start = 0;
  while (start < s.size() && blank(s[start])) ++start;
  s.erase(0, start);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::optional<long long> wholeNumberMember(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_integer()) return it->get<long long>();
  double d = it->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return static_cast<long long>(std::trunc(d));
}

template <class T>
ordered_json jsonOrNull(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

std::string PopReasons::normalize(const std::optional<std::string>& value) {
  const std::string r = trimLower(value.value_or(""));
  static const char* const kKnown[] = {"scheduled", "interactivity", "trigger", "geofence", "fallback", "on_demand", "api"};
  static const char* const kInteractive[] = {"touch_region", "key_press", "queue", "touch", "key"};
  for (const char* k : kKnown)
    if (r == k) return r;
  for (const char* k : kInteractive)
    if (r == k) return "interactivity";
  return "scheduled";
}

ordered_json PopEntry::toJson() const {
  ordered_json o = ordered_json::object();
  o["content_id"] = content_id;
  o["utc_day"] = utc_day;
  o["status"] = status;
  o["reason"] = reason;
  o["play_count"] = play_count;
  o["playback_time"] = playback_time;
  o["last_played_at_ms"] = last_played_at_ms;
  o["client_event_id"] = client_event_id;
  o["user_touched"] = user_touched;
  o["campaign_id"] = jsonOrNull(campaign_id);
  o["zone_id"] = jsonOrNull(zone_id);
  o["zone_name"] = jsonOrNull(zone_name);
  o["sealed"] = sealed;
  o["first_mqtt_at_ms"] = jsonOrNull(first_mqtt_at_ms);
  o["last_mqtt_at_ms"] = jsonOrNull(last_mqtt_at_ms);
  return o;
}

std::optional<PopEntry> PopEntry::fromJson(const json& v) {
  if (!v.is_object()) return std::nullopt;
  auto nonEmptyText = [&v](const char* key) -> std::optional<std::string> {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
  };
  auto contentId = nonEmptyText("content_id");
  auto eventId = nonEmptyText("client_event_id");
  if (!contentId || !eventId) return std::nullopt;
  PopEntry e;
  e.content_id = *contentId;
  e.client_event_id = *eventId;
  e.utc_day = memberTextIfAny(v, "utc_day").value_or("");
  e.status = memberTextIfAny(v, "status").value_or("completed");
  e.reason = PopReasons::normalize(memberTextIfAny(v, "reason").value_or(""));
  e.play_count = wholeNumberMember(v, "play_count").value_or(1);
  e.playback_time = wholeNumberMember(v, "playback_time").value_or(0);
  e.last_played_at_ms = wholeNumberMember(v, "last_played_at_ms").value_or(0);
  e.user_touched = memberIsTrue(v, "user_touched");
  e.sealed = memberIsTrue(v, "sealed");
  e.campaign_id = memberTextIfAny(v, "campaign_id");
  e.zone_name = memberTextIfAny(v, "zone_name");
  e.zone_id = wholeNumberMember(v, "zone_id");
  e.first_mqtt_at_ms = wholeNumberMember(v, "first_mqtt_at_ms");
  e.last_mqtt_at_ms = wholeNumberMember(v, "last_mqtt_at_ms");
  return e;
}

ordered_json PopEntry::toReport() const {
  ordered_json o = ordered_json::object();
  o["content_id"] = content_id;
  o["play_count"] = play_count;
  o["played_at"] = isoUtcMillis(fromMillis(last_played_at_ms));
  o["playback_time"] = playback_time;
  o["status"] = status;
  o["playback_reason"] = reason;
  o["client_event_id"] = client_event_id;
  if (user_touched) o["user_touched"] = true;
  if (campaign_id) o["campaign_id"] = *campaign_id;
  if (zone_id) o["zone_id"] = *zone_id;
  if (zone_name) o["zone_name"] = *zone_name;
  return o;
}

std::string PopQueue::utcDay(WallTime t) { return isoUtcMillis(t).substr(0, 10); }

void PopQueue::record(const PopPlay& play, const std::function<std::string()>& newId) {
  const std::string day = utcDay(play.startedAt);
  const std::string reason = PopReasons::normalize(play.reason);
  const long long seconds = std::max<long long>(play.durationSec, 0);
  const long long start = toMillis(play.startedAt);
  auto open = std::find_if(entries_.begin(), entries_.end(), [&](const PopEntry& e) {
    return !e.sealed && e.content_id == play.contentId && e.utc_day == day && e.status == "completed" &&
           e.reason == reason && e.play_count < kMaxPlaysPerEntry;
  });
  if (open == entries_.end()) {
    PopEntry e;
    e.content_id = play.contentId;
    e.utc_day = day;
    e.reason = reason;
    e.playback_time = seconds;
    e.last_played_at_ms = start;
    e.client_event_id = newId();
    e.campaign_id = play.campaignId;
    e.zone_id = play.zoneId;
    entries_.push_back(std::move(e));
  } else {
    open->play_count += 1;
    open->playback_time += seconds;
    open->last_played_at_ms = std::max(open->last_played_at_ms, start);
    if (play.campaignId) open->campaign_id = play.campaignId;
    if (play.zoneId) open->zone_id = play.zoneId;
  }
  if (entries_.size() > kMaxEntries) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const PopEntry& a, const PopEntry& b) { return a.last_played_at_ms < b.last_played_at_ms; });
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<long>(entries_.size() - kMaxEntries));
  }
}

void PopQueue::prepend(std::vector<PopEntry> stored) {
  stored.insert(stored.end(), std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()));
  entries_ = std::move(stored);
}

size_t PopQueue::prune(long long nowMs) {
  constexpr long long kMqttKeepMs = 86400000;
  constexpr long long kMaxAgeMs = 2592000000;
  size_t before = entries_.size();
  std::erase_if(entries_, [nowMs](const PopEntry& e) {
    return (e.first_mqtt_at_ms && nowMs - *e.first_mqtt_at_ms >= kMqttKeepMs) || nowMs - e.last_played_at_ms >= kMaxAgeMs;
  });
  return before - entries_.size();
}

std::vector<PopEntry> PopQueue::takeBatch() {
  std::vector<PopEntry*> order;
  order.reserve(entries_.size());
  for (auto& e : entries_) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(),
                   [](const PopEntry* a, const PopEntry* b) { return a->last_played_at_ms < b->last_played_at_ms; });
  if (order.size() > kBatchSize) order.resize(kBatchSize);
  std::vector<PopEntry> batch;
  batch.reserve(order.size());
  for (PopEntry* e : order) {
    e->sealed = true;
    batch.push_back(*e);
  }
  return batch;
}

std::vector<PopEntry> PopQueue::dueForMqtt(const std::vector<PopEntry>& batch, long long nowMs) const {
  std::vector<PopEntry> due;
  for (const PopEntry& b : batch) {
    auto queued = std::find_if(entries_.begin(), entries_.end(),
                               [&b](const PopEntry& e) { return e.client_event_id == b.client_event_id; });
    if (queued == entries_.end()) continue;
    if (!queued->last_mqtt_at_ms || nowMs - *queued->last_mqtt_at_ms >= kMqttSpacingMs) due.push_back(*queued);
  }
  return due;
}

void PopQueue::markMqttSent(const std::set<std::string>& ids, long long nowMs) {
  for (PopEntry& e : entries_) {
    if (!ids.count(e.client_event_id)) continue;
    e.sealed = true;
    if (!e.first_mqtt_at_ms) e.first_mqtt_at_ms = nowMs;
    e.last_mqtt_at_ms = nowMs;
  }
}

void PopQueue::removeIds(const std::set<std::string>& ids) {
  std::erase_if(entries_, [&ids](const PopEntry& e) { return ids.count(e.client_event_id) > 0; });
}

}  // namespace lv
