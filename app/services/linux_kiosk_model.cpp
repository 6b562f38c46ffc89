#include "services/linux_kiosk_model.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/text.hpp"
#include "core/time_format.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetterOrDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Text form of a value, missing or null as "", not trimmed.
std::string rawText(const json* v) {
  if (!v || v->is_null()) return "";
  return textForm(*v);
}
std::string text(const json& obj, const char* key) { return trim(rawText(member(obj, key))); }

// A JSON number truncated toward zero; anything else parsed from its text form.
std::optional<long long> integerOf(const json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<unsigned long long>();
      return u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                 ? std::numeric_limits<long long>::max()
                 : static_cast<long long>(u);
    }
    return v.get<long long>();
  }
  if (v.is_number_float()) {
    double d = std::trunc(v.get<double>());
    if (!std::isfinite(d)) return std::nullopt;
    if (d >= 9.2e18) return std::numeric_limits<long long>::max();
    if (d <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(d);
  }
  if (v.is_null()) return std::nullopt;
  return parseStrictInt(textForm(v));
}
long long versionNumber(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v) return 0;
  return integerOf(*v).value_or(0);
}

std::optional<std::string> dateKey(const json& obj, const char* key) {
  std::string t = text(obj, key);
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!isDigit(t[i])) return std::nullopt;
  return t;
}

// "H:MM" or "HH:MM", anything after it ignored; none outside 00:00..23:59.
std::optional<int> minuteOfDay(const json& obj, const char* key) {
  std::string t = text(obj, key);
  size_t i = 0;
  while (i < t.size() && i < 2 && isDigit(t[i])) ++i;
  if (i == 0 || i + 3 > t.size() || t[i] != ':' || !isDigit(t[i + 1]) || !isDigit(t[i + 2])) return std::nullopt;
  int hours = std::stoi(t.substr(0, i));
  int minutes = std::stoi(t.substr(i + 1, 2));
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

json timeText(const std::optional<int>& m) {
  if (!m) return nullptr;
  char buf[8];
  g_snprintf(buf, sizeof buf, "%02d:%02d", *m / 60, *m % 60);
  return buf;
}

json optionalText(const std::optional<std::string>& s) {
  if (!s) return nullptr;
  return *s;
}

const json& listOf(const json& obj, const char* key) {
  static const json empty = json::array();
  const json* v = member(obj, key);
  return v && v->is_array() ? *v : empty;
}

struct ParsedUri {
  std::string scheme;
  std::string host;
  std::string path;
};
std::optional<ParsedUri> parseUri(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  ParsedUri p;
  p.scheme = toLower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
  p.host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  p.path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  g_uri_unref(uri);
  return p;
}
bool isWebUrl(const std::optional<ParsedUri>& u) {
  return u && (u->scheme == "https" || u->scheme == "http") && !u->host.empty();
}

std::optional<WallTime> instantOf(const json& obj, const char* key) { return parseIsoDateTime(text(obj, key)); }

std::string percentEncode(const std::string& text, const char* keep, bool blankAsPlus) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isAsciiLetterOrDigit(static_cast<char>(c)) || (c && std::strchr(keep, c))) {
      out += static_cast<char>(c);
    } else if (blankAsPlus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- KioskPayload

std::string KioskPayload::label() const {
  return (name.empty() ? campaignId : name) + " v" + std::to_string(versionNo);
}

std::optional<KioskPayload> KioskPayload::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  KioskPayload p;
  p.campaignId = text(value, "campaign_id");
  p.name = text(value, "name");
  p.versionId = text(value, "version_id");
  p.versionNo = versionNumber(value, "version_no");
  p.publishedAt = text(value, "published_at");
  p.url = text(value, "url");
  p.playerUrl = text(value, "player_url");
  if (p.campaignId.empty() || p.versionId.empty()) return std::nullopt;
  auto runtime = parseUri(p.url);
  if (!isWebUrl(runtime)) return std::nullopt;
  auto page = parseUri(p.playerUrl);
  if (p.playerUrl.empty() || !isWebUrl(page) || g_ascii_strcasecmp(page->host.c_str(), runtime->host.c_str()) == 0)
    p.playerUrl = kioskPageUrl(p.url);
  return p;
}

ordered_json KioskPayload::toJson() const {
  ordered_json j = ordered_json::object();
  j["campaign_id"] = campaignId;
  j["name"] = name;
  j["version_id"] = versionId;
  j["version_no"] = versionNo;
  j["published_at"] = publishedAt;
  j["url"] = url;
  j["player_url"] = playerUrl;
  return j;
}

// ---------------------------------------------------------------- KioskSchedule

KioskSchedule KioskSchedule::fromJson(const json& value) {
  KioskSchedule s;
  if (!value.is_object()) return s;
  s.startDate = dateKey(value, "startDate");
  s.endDate = dateKey(value, "endDate");
  s.startTime = minuteOfDay(value, "startTime");
  s.endTime = minuteOfDay(value, "endTime");
  if (!s.startTime || !s.endTime || *s.startTime == *s.endTime) {
    s.startTime.reset();
    s.endTime.reset();
  }
  std::set<int> days;
  for (const json& d : listOf(value, "days")) {
    auto n = integerOf(d);
    if (n && *n >= 0 && *n <= 6) days.insert(static_cast<int>(*n));
  }
  if (days.size() < 7) s.days.assign(days.begin(), days.end());
  return s;
}

ordered_json KioskSchedule::toJson() const {
  ordered_json j = ordered_json::object();
  j["startDate"] = optionalText(startDate);
  j["endDate"] = optionalText(endDate);
  j["startTime"] = timeText(startTime);
  j["endTime"] = timeText(endTime);
  j["days"] = days;
  return j;
}

// ---------------------------------------------------------------- KioskScheduleEntry

std::optional<KioskScheduleEntry> KioskScheduleEntry::fromJson(const json& value) {
  auto payload = KioskPayload::fromJson(value);
  if (!payload) return std::nullopt;
  KioskScheduleEntry e;
  e.payload = *payload;
  const json* s = member(value, "schedule");
  e.schedule = KioskSchedule::fromJson(s ? *s : json());
  const json* src = member(value, "source");
  e.source = src && textForm(*src) == "group" ? "group" : "player";
  return e;
}

ordered_json KioskScheduleEntry::toJson() const {
  ordered_json j = payload.toJson();
  j["schedule"] = schedule.toJson();
  j["source"] = source;
  return j;
}

// ---------------------------------------------------------------- KioskInterrupt

std::optional<KioskInterrupt> KioskInterrupt::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  KioskInterrupt i;
  i.id = text(value, "id");
  if (i.id.empty()) return std::nullopt;
  const json* n = member(value, "name");
  if (n && !n->is_null()) i.name = textForm(*n);
  auto starts = instantOf(value, "starts_at");
  auto ends = instantOf(value, "ends_at");
  if (!starts || !ends || *ends <= *starts) return std::nullopt;
  i.startsAt = *starts;
  i.endsAt = std::min(*ends, *starts + std::chrono::seconds(kMaxSeconds));
  return i;
}

ordered_json KioskInterrupt::toJson() const {
  ordered_json j = ordered_json::object();
  j["id"] = id;
  j["name"] = optionalText(name);
  j["starts_at"] = isoUtcMillis(startsAt);
  j["ends_at"] = isoUtcMillis(endsAt);
  return j;
}

// ---------------------------------------------------------------- KioskApproval

bool KioskApproval::_safeId(const std::string& id) {
  if (id.empty() || id.size() > 80) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return isAsciiLetterOrDigit(c) || c == '_' || c == '-'; });
}

KioskApprovalReplace KioskApprovalReplace::fromJson(const json& value) {
  KioskApprovalReplace r;
  r.campaignId = text(value, "campaign_id");
  r.name = text(value, "name");
  if (r.name.empty()) r.name = "Another kiosk campaign";
  const json* s = member(value, "schedule");
  r.schedule = KioskSchedule::fromJson(s ? *s : json());
  return r;
}

ordered_json KioskApprovalReplace::toJson() const {
  ordered_json j = ordered_json::object();
  j["campaign_id"] = campaignId;
  j["name"] = name;
  j["schedule"] = schedule.toJson();
  return j;
}

std::optional<KioskApproval> KioskApproval::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  KioskApproval a;
  a.requestId = text(value, "request_id");
  if (!_safeId(a.requestId)) return std::nullopt;
  a.campaignId = text(value, "campaign_id");
  a.name = text(value, "name");
  if (a.name.empty()) a.name = "Kiosk campaign";
  a.versionId = text(value, "version_id");
  a.versionNo = versionNumber(value, "version_no");
  const json* s = member(value, "schedule");
  a.schedule = KioskSchedule::fromJson(s ? *s : json());
  for (const json& r : listOf(value, "replaces"))
    if (r.is_object()) a.replaces.push_back(KioskApprovalReplace::fromJson(r));
  a.expiresAt = instantOf(value, "expires_at");
  a.url = text(value, "url");
  a.playerUrl = text(value, "player_url");
  return a;
}

ordered_json KioskApproval::toJson() const {
  ordered_json j = ordered_json::object();
  j["request_id"] = requestId;
  j["campaign_id"] = campaignId;
  j["name"] = name;
  j["version_id"] = versionId;
  j["version_no"] = versionNo;
  j["schedule"] = schedule.toJson();
  ordered_json list = ordered_json::array();
  for (const auto& r : replaces) list.push_back(r.toJson());
  j["replaces"] = list;
  j["expires_at"] = expiresAt ? ordered_json(isoUtcMillis(*expiresAt)) : ordered_json(nullptr);
  j["url"] = url;
  j["player_url"] = playerUrl;
  return j;
}

// ---------------------------------------------------------------- KioskScheduleSet

KioskScheduleSet KioskScheduleSet::fromJson(const json& value) {
  KioskScheduleSet set;
  if (!value.is_object()) return set;
  std::string zone = text(value, "time_zone");
  if (!zone.empty()) set.timeZone = zone;
  std::set<std::string> campaignIds;
  for (const json& c : listOf(value, "campaigns")) {
    auto e = KioskScheduleEntry::fromJson(c);
    if (e && campaignIds.insert(e->payload.campaignId).second) set.campaigns.push_back(*e);
  }
  std::set<std::string> requestIds;
  for (const json& a : listOf(value, "approvals")) {
    auto ap = KioskApproval::fromJson(a);
    if (ap && requestIds.insert(ap->requestId).second) set.approvals.push_back(*ap);
  }
  for (const json& i : listOf(value, "interrupts")) {
    auto in = KioskInterrupt::fromJson(i);
    if (in) set.interrupts.push_back(*in);
  }
  return set;
}

ordered_json KioskScheduleSet::toJson() const {
  ordered_json j = ordered_json::object();
  j["time_zone"] = optionalText(timeZone);
  ordered_json c = ordered_json::array(), a = ordered_json::array(), i = ordered_json::array();
  for (const auto& e : campaigns) c.push_back(e.toJson());
  for (const auto& e : approvals) a.push_back(e.toJson());
  for (const auto& e : interrupts) i.push_back(e.toJson());
  j["campaigns"] = c;
  j["approvals"] = a;
  j["interrupts"] = i;
  return j;
}

std::set<std::string> KioskScheduleSet::versionIds() const {
  std::set<std::string> ids;
  for (const auto& e : campaigns) ids.insert(e.payload.versionId);
  return ids;
}

std::optional<KioskInterrupt> KioskScheduleSet::interruptAt(WallTime t) const {
  for (const auto& i : interrupts)
    if (i.activeAt(t)) return i;
  return std::nullopt;
}

// ---------------------------------------------------------------- KioskMessage

std::optional<KioskMessage> KioskMessage::parse(const std::string& text) {
  auto value = parseJson(text);
  if (!value || !value->is_object()) return std::nullopt;
  const json* action = member(*value, "action");
  std::string name = action && action->is_string() ? action->get<std::string>() : "";
  const json* data = member(*value, "data");
  KioskMessage m;
  if (name == "kiosk_schedule") {
    if (data && !data->is_null() && !data->is_object()) return std::nullopt;
    m.set = KioskScheduleSet::fromJson(data ? *data : json());
    return m;
  }
  if (name == "clear_kiosk_campaign") return m;
  if (name == "publish_kiosk_campaign") {
    auto payload = KioskPayload::fromJson(data ? *data : json());
    if (!payload) return std::nullopt;
    KioskScheduleEntry e;
    e.payload = *payload;
    m.set.campaigns.push_back(e);
    return m;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- page state, document, URLs

std::string kioskPageStateName(KioskPageState s) {
  switch (s) {
    case KioskPageState::none: return "none";
    case KioskPageState::loading: return "loading";
    case KioskPageState::ready: return "ready";
    case KioskPageState::session: return "session";
    case KioskPageState::idle: return "idle";
    case KioskPageState::error: return "error";
  }
  return "none";
}

KioskPageState kioskPageStateFromTitle(const std::string& title) {
  if (!startsWith(title, "lqk:")) return KioskPageState::none;
  std::string word = toLower(trim(title.substr(4)));
  for (auto s : {KioskPageState::loading, KioskPageState::ready, KioskPageState::session, KioskPageState::idle,
                 KioskPageState::error})
    if (word == kioskPageStateName(s)) return s;
  return KioskPageState::none;
}

std::optional<std::string> validateKioskDocument(const KioskPayload& payload, const std::string& text) {
  if (static_cast<long long>(text.size()) > kKioskDocumentMaxBytes) return std::string("document is over 10 MB");
  auto value = parseJson(text);
  if (!value) return std::string("document is not JSON");
  if (!value->is_object()) return std::string("document is not an object");
  const json* version = member(*value, "version_id");
  if ((version ? textForm(*version) : std::string("null")) != payload.versionId)
    return std::string("document is for another version");
  const json* doc = member(*value, "document");
  const json* schema = doc ? member(*doc, "schemaVersion") : nullptr;
  if (!doc || !doc->is_object() || !schema || schema->is_null()) return std::string("document has no schemaVersion");
  return std::nullopt;
}

std::string kioskPageUrl(const std::string& runtimeUrl) {
  std::string base = kioskWebBase();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/kiosk-play?runtime=" + encodeUriComponent(runtimeUrl);
}

std::string encodeUriComponent(const std::string& text) { return percentEncode(text, "-_.!~*'()", false); }
std::string encodeQueryComponent(const std::string& text) { return percentEncode(text, "-._~", true); }

std::string kioskPageWhere(const std::string& url) {
  auto u = parseUri(url);
  if (!u) return "an invalid address";
  return u->scheme + "://" + u->host + u->path;
}

}  // namespace lv
