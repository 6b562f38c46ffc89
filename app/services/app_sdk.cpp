#include "services/app_sdk.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/json_decoding.hpp"
#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/outside_values.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "services/player_attributes.hpp"
#include "utils/debug_log.hpp"
#include "utils/outside_json.hpp"

namespace lv {

namespace {

constexpr const char* kTag = "AppSdk";
constexpr size_t kMaxMessageUnits = 1024;
constexpr size_t kMaxExtraChars = 16384;
constexpr auto kRateWindow = std::chrono::hours(1);

void log(const std::string& line) { (void)debugLog(kTag, line); }
// Page text inside a log line, its control characters escaped.
std::string shown(const std::string& text) { return escapeControlCharacters(text); }

std::string deliveryScript(const ordered_json& message) {
  std::string text = encodeJson(message);
  return "window.__lumenviaSdk && window.__lumenviaSdk.receive(" +
         encodeJson(json(text)) + ")";
}

bool validEventLevel(const std::string& level) {
  return level == "debug" || level == "info" || level == "warning" || level == "error" || level == "fatal";
}

bool validEventCode(const std::string& code) {
  if (code.empty() || code.size() > 128) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!(letter(code[0]) || code[0] == '_')) return false;
  for (size_t i = 1; i < code.size(); ++i)
    if (!(letter(code[i]) || digit(code[i]) || code[i] == '_' || code[i] == '-')) return false;
  return true;
}

std::string argText(const json& args, size_t index) { return index < args.size() ? textForm(args[index]) : ""; }

ordered_json toOrdered(const json& value) { return ordered_json::parse(encodeJson(value)); }

// A call's arguments of thousands of values (a page's one write of many attributes): letting
// them go costs the main loop milliseconds.
bool holdsManyValues(const json& args) {
  constexpr size_t kMany = 1000;
  for (const json& arg : args)
    if ((arg.is_object() || arg.is_array()) && arg.size() >= kMany) return true;
  return false;
}

// The calls that still count once their page has gone: what the page wrote is kept.
bool isAttributeWrite(const json& message) {
  if (!message.is_object()) return false;
  auto method = message.find("method");
  return method != message.end() && method->is_string() &&
         (*method == "setPlayerAttributes" || *method == "setPlayerAttribute");
}

}  // namespace

// ---------------------------------------------------------------- host

void AppSdkHost::post(ordered_json message) const {
  message["__lumenvia"] = 1;
  if (runJs) runJs(deliveryScript(message));
}

void AppSdkHost::sendState(const ordered_json& state) const {
  if (!greeted) return;
  ordered_json message;
  message["type"] = "state";
  message["state"] = state;
  post(std::move(message));
}

void AppSdkHost::sendResult(long long id, const json& value) const {
  ordered_json message;
  message["type"] = "result";
  message["id"] = id;
  message["value"] = toOrdered(value);
  post(std::move(message));
}

void AppSdkHost::sendError(long long id, const std::string& text) const {
  ordered_json message;
  message["type"] = "result";
  message["id"] = id;
  message["error"] = text;
  post(std::move(message));
}

// ---------------------------------------------------------------- controller

AppSdkController& AppSdkController::instance() {
  static AppSdkController c;
  return c;
}

void AppSdkController::registerHost(AppSdkHostPtr host) {
  if (!host) return;
  hosts.insert(std::move(host));
  if (!attributesSubscribed) {
    attributesSubscribed = true;
    attributesListener_ = PlayerAttributes::instance().addListener([this] { onAttributesChanged(); });
  }
}

void AppSdkController::unregisterHost(const AppSdkHostPtr& host) { hosts.erase(host); }

void AppSdkController::onAttributesChanged() {
  ordered_json state;
  state["attrs"] = PlayerAttributes::instance().plainValues();
  auto copy = hosts;  // a page's script may unregister hosts
  for (const auto& host : copy)
    if (host->greeted) host->sendState(state);
}

bool AppSdkController::onPageMessage(AppSdkHost& host, const std::string& text) {
  auto decoded = acceptOutsideJson(text, kTag, "page message");
  if (!decoded) return true;
  return onPageMessage(host, *decoded);
}

bool AppSdkController::onPageMessage(AppSdkHost& host, json message) {
  auto inbox = inboxes_.find(&host);
  if (inbox == inboxes_.end()) {
    auto registered = std::find_if(hosts.begin(), hosts.end(), [&](const AppSdkHostPtr& h) { return h.get() == &host; });
    if (registered == hosts.end()) {
      _carryOut(host, std::move(message));
      return true;
    }
    inbox = inboxes_.emplace(&host, PageInbox{*registered, {}, 0, nullptr}).first;
  }
  if (inbox->second.waiting.size() >= kMostWaitingMessages) return false;
  inbox->second.waiting.push_back(std::move(message));
  if (inbox->second.carriedOutInWindow < kMessagesPerWindow) _drainInbox(&host);
  return true;
}

size_t AppSdkController::waitingMessages(const AppSdkHost& host) const {
  auto inbox = inboxes_.find(&host);
  return inbox == inboxes_.end() ? 0 : inbox->second.waiting.size();
}

// Carries out what the window's budget allows; the window's end renews the budget. A page that
// sent nothing during a whole window is forgotten.
void AppSdkController::_drainInbox(const AppSdkHost* key) {
  auto found = inboxes_.find(key);
  if (found == inboxes_.end()) return;
  PageInbox& inbox = found->second;
  if (!inbox.windowTimer) {
    inbox.carriedOutInWindow = 0;
    inbox.windowTimer = Clock::instance().oneShot(kMessageWindow, [this, key] {
      auto it = inboxes_.find(key);
      if (it == inboxes_.end()) return;
      if (it->second.waiting.empty() && it->second.carriedOutInWindow == 0) {
        inboxes_.erase(it);
        return;
      }
      it->second.windowTimer.reset();
      _drainInbox(key);
    });
  }
  AppSdkHostPtr host = inbox.host;
  while (!inbox.waiting.empty() && inbox.carriedOutInWindow < kMessagesPerWindow) {
    json message = std::move(inbox.waiting.front());
    inbox.waiting.pop_front();
    ++inbox.carriedOutInWindow;
    // A page that went away is no longer answered or obeyed; what it wrote still counts.
    if (hosts.count(host) || isAttributeWrite(message)) _carryOut(*host, std::move(message));
  }
}

void AppSdkController::_carryOut(AppSdkHost& host, json message) {
  if (!message.is_object()) return;
  auto marker = message.find("__lumenvia");
  if (marker == message.end() || !marker->is_number() || marker->get<double>() != 1) return;
  auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return;
  if (*type == "hello") {
    host.greeted = true;
    host.post(welcome(host));
    log("welcome sent to app " + shown(host.instanceId));
    return;
  }
  if (*type != "call") return;
  json args = takeMember(message, "args");
  if (!args.is_array()) args = json::array();
  std::optional<long long> id;
  if (auto i = message.find("id"); i != message.end()) id = truncatedWhole(*i);
  std::string method = message.contains("method") ? textForm(message["method"]) : textForm(json());
  log("app " + shown(host.instanceId) + " called " + shown(method));
  try {
    call(host, method, args, id);
  } catch (const std::exception& e) {
    log("call " + shown(method) + " failed: " + shown(e.what()));
    if (id) host.sendError(*id, "Failed");
  }
  if (holdsManyValues(args)) releaseOffLoop(std::move(args));
}

void AppSdkController::call(AppSdkHost& host, const std::string& method, const json& args, std::optional<long long> id) {
  if (method == "shown") return;
  if (method == "stopThisItem") {
    if (host.stopRequested) return;
    host.stopRequested = true;
    long long value = 0;
    if (!args.empty()) value = truncatedWhole(args[0]).value_or(0);
    if (value < 0) value = 0;
    bool flag = args.size() > 1 && args[1].is_boolean() && args[1].get<bool>();
    if (host.stop) host.stop(value, flag);
    return;
  }
  if (method == "stopCurrentCampaign") {
    if (environment && environment->stopCurrentCampaign) environment->stopCurrentCampaign();
    return;
  }
  if (method == "sendEvent") {
    sendEvent(host, args);
    return;
  }
  if (method == "log") {
    log("app " + shown(host.instanceId) + " [" + shown(argText(args, 0)) + "] " + shown(argText(args, 2)));
    return;
  }
  if (method == "getGeoLocation") {
    if (!id) return;
    json location = environment && environment->location ? environment->location() : json();
    if (location.is_null())
      host.sendError(*id, "No location available");
    else
      host.sendResult(*id, location);
    return;
  }
  if (method == "triggerInteractivity") {
    std::string name = argText(args, 0);
    if (name.empty()) return;
    json payload = args.size() > 1 ? args[1] : json();
    bool fired = environment && environment->triggerInteractivity && environment->triggerInteractivity(name, payload);
    log("app " + shown(host.instanceId) + " triggerInteractivity(\"" + shown(name) + "\") -> " +
        (fired ? "fired" : "no match"));
    if (id) host.sendResult(*id, fired);
    return;
  }
  if (method == "setPlayerAttributes") {
    if (args.empty() || !args[0].is_object()) return;
    setAttributes(host, args[0], id);
    return;
  }
  if (method == "setPlayerAttribute") {
    if (args.size() < 2) return;
    json single = json::object();
    single[textForm(args[0])] = args[1];
    setAttributes(host, single, id);
    return;
  }
  if (method == "getPlayerAttribute") {
    if (!id) return;
    json value;
    if (!args.empty()) {
      ordered_json plain = PlayerAttributes::instance().plainValues();
      auto it = plain.find(textForm(args[0]));
      if (it != plain.end()) value = json::parse(encodeJson(*it));
    }
    host.sendResult(*id, value);
    return;
  }
  if (id) host.sendError(*id, "Not supported");
}

void AppSdkController::setAttributes(AppSdkHost& host, const json& values, std::optional<long long> id) {
  if (host.attributeSink) {
    host.attributeSink(values);
  } else {
    takeAttributes(host.instanceId, host.attributeSource(), values);
  }
  if (id) host.sendResult(*id, true);
}

void AppSdkController::sendEvent(AppSdkHost& host, const json& args) {
  std::string level = toLower(argText(args, 0));
  if (!validEventLevel(level)) return;
  std::string code = argText(args, 1);
  if (!validEventCode(code)) return;
  std::string message = args.size() > 2 && !args[2].is_null() ? textForm(args[2]) : "";
  if (utf16Length(message) > kMaxMessageUnits) message = utf16Prefix(message, kMaxMessageUnits);
  std::optional<json> extra;
  if (args.size() > 3 && args[3].is_object()) {
    if (utf16Length(encodeJson(args[3])) > kMaxExtraChars) return;
    extra = args[3];
  }
  WallTime now = Clock::instance().now();
  std::erase_if(eventTimes, [&](WallTime t) { return now - t > kRateWindow; });
  if (eventTimes.size() >= kMaxEventsPerHour) return;
  eventTimes.push_back(now);

  ordered_json event;
  event["action"] = "app_event";
  event["sender"] = "player";
  event["level"] = level;
  event["code"] = code;
  event["message"] = message;
  if (extra) event["extra"] = toOrdered(*extra);
  event["app_instance_id"] = host.instanceId;
  event["date_time"] = isoUtcMillis(now);
  eventQueue.push_back(std::move(event));
  if (eventQueue.size() > kMaxQueuedEvents)
    eventQueue.erase(eventQueue.begin(), eventQueue.begin() + static_cast<long>(eventQueue.size() - kMaxQueuedEvents));
  flush();
}

// The store adds what it accepts to the page's report still waiting, if any: a write of tens of
// thousands of keys is not built into a report of its own first.
void AppSdkController::takeAttributes(const std::string& instanceId, const std::string& source, const json& values) {
  auto waiting = pendingAttributeReports.find(instanceId);
  ordered_json fresh = ordered_json::object();
  ordered_json& report = waiting != pendingAttributeReports.end() ? waiting->second : fresh;
  if (PlayerAttributes::instance().setFromPlugin(source, values, report) == 0) return;
  if (waiting == pendingAttributeReports.end()) pendingAttributeReports.emplace(instanceId, std::move(fresh));
  if (reportTimer && reportTimer->active()) return;
  reportTimer = Clock::instance().oneShot(kReportDelay, [this] {
    reportTimer.reset();
    flush();
  });
}

void AppSdkController::flush() {
  if (!environment || !environment->isConnected || !environment->isConnected()) return;
  auto publish = environment->publish;
  auto events = std::move(eventQueue);
  eventQueue.clear();
  for (const auto& event : events)
    if (publish) publish(event);
  if (reportTimer && reportTimer->active()) return;
  auto reports = std::move(pendingAttributeReports);
  pendingAttributeReports.clear();
  for (auto& [instanceId, attrs] : reports) {
    ordered_json report;
    report["action"] = "player_attributes";
    report["sender"] = "player";
    report["instance_id"] = instanceId;
    report["attrs"] = std::move(attrs);
    if (publish) publish(report);
  }
}

ordered_json AppSdkController::playbackInfo(const AppSdkHost& host) const {
  AppPlayback p = host.playback ? host.playback() : AppPlayback{};
  const AppSdkEnvironment* env = environment ? &*environment : nullptr;
  auto envText = [&](const std::function<std::string()>& f) { return env && f ? f() : std::string(); };

  ordered_json reason;
  reason["type"] = p.reasonType;
  reason["timestamp"] = std::chrono::duration_cast<std::chrono::seconds>(p.reasonTime.time_since_epoch()).count();
  ordered_json campaign;
  campaign["id"] = p.campaignId ? ordered_json(*p.campaignId) : ordered_json();
  campaign["name"] = p.campaignName ? ordered_json(*p.campaignName) : ordered_json();
  campaign["duration"] = p.duration ? ordered_json(*p.duration) : ordered_json();
  campaign["tags"] = p.tags;
  campaign["attrs"] = ordered_json::object();
  ordered_json player;
  player["id"] = envText(env ? env->playerId : nullptr);
  player["name"] = envText(env ? env->playerName : nullptr);
  player["version"] = envText(env ? env->playerVersion : nullptr);
  player["tags"] = env && env->tags ? env->tags() : std::vector<std::string>{};
  player["attrs"] = ordered_json::object();

  ordered_json info;
  info["reason"] = reason;
  info["campaign"] = campaign;
  info["player"] = player;
  return info;
}

ordered_json AppSdkController::welcome(const AppSdkHost& host) const {
  ordered_json state;
  state["visible"] = host.visible ? host.visible() : true;
  if (host.size) {
    if (std::optional<AppSdkSize> size = host.size()) {
      ordered_json s;
      s["width"] = std::llround(size->width);
      s["height"] = std::llround(size->height);
      state["size"] = s;
    }
  }
  state["playbackInfo"] = playbackInfo(host);
  state["attrs"] = PlayerAttributes::instance().plainValues();
  json location = environment && environment->location ? environment->location() : json();
  if (location.is_object() && location.contains("lat") && location.contains("lng")) {
    ordered_json coords;
    coords["latitude"] = toOrdered(location["lat"]);
    coords["longitude"] = toOrdered(location["lng"]);
    for (const char* k : {"accuracy", "altitude", "altitudeAccuracy", "heading", "speed"}) coords[k] = nullptr;
    ordered_json position;
    position["coords"] = coords;
    position["timestamp"] = nowMillis();
    state["position"] = position;
  }

  ordered_json w;
  w["type"] = "welcome";
  w["platform"] = "linux";
  w["playerVersion"] = environment && environment->playerVersion ? environment->playerVersion() : "";
  w["methods"] = {"stopThisItem",      "stopCurrentCampaign", "sendEvent",          "log",
                  "getGeoLocation",    "getCurrentPosition",  "triggerInteractivity", "getPlayerAttribute",
                  "setPlayerAttribute", "setPlayerAttributes"};
  w["state"] = state;
  return w;
}

void AppSdkController::resetForTests() {
  environment.reset();
  hosts.clear();
  eventQueue.clear();
  eventTimes.clear();
  pendingAttributeReports.clear();
  reportTimer.reset();
  inboxes_.clear();
}

}  // namespace lv
