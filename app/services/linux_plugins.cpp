#include "services/linux_plugins.hpp"

#include <glib.h>

#include <cmath>

#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/outside_values.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "platform/web_sent_titles.hpp"
#include "platform/web_view.hpp"
#include "services/linux_configuration.hpp"
#include "services/player_attributes.hpp"
#include "utils/outside_json.hpp"

namespace lv {

namespace {

std::string htmlAttribute(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Messages count only when they come from the plugin's own frame and origin; answers go to that
// origin alone, so a page the plugin navigates to, or any other window, neither speaks for the
// plugin nor hears the player's answers. The first message refused that way is told to the
// player once, so that the reason a plugin went silent shows in its log.
// The engine hands the player only the last of several titles set in one turn, so every
// message (the plugin's own, page SDK messages and that notice) waits in one numbered outbox
// that each title shows until the player acknowledges it: a burst of messages arrives whole.
// Every title stays within the player's title bound: messages go oldest first, as many as fit,
// and the rest follow as soon as the player has taken those; a message that could never fit is
// dropped with a console warning instead of holding up every later one.
std::string wrapperScript() {
  return R"(<script>
var n = 0, outbox = [], next = 1, refusedTold = false;
var maxTitle = )" + std::to_string(kMaxPageTitleLength) + R"(;
var frame = document.getElementById('p');
var pluginOrigin = (function () { try { return new URL(frame.src).origin; } catch (err) { return null; } })();
function show() {
  n++;
  var head = 'lqp:' + n + ':';
  var base = JSON.stringify({type: 'sdk', payload: null, sdk: []});
  var room = maxTitle - head.length - base.length, parts = [];
  for (var k = 0; k < outbox.length; k++) {
    var part = JSON.stringify(outbox[k]);
    if (part.length + 1 > room) break;
    parts.push(part);
    room -= part.length + 1;
  }
  var title = head + base.slice(0, -2) + parts.join(',') + ']}';
  document.title = title;
  )" + announceSentTitleScript("title") + R"(
}
function queue(key, value, what) {
  var entry = {i: next};
  entry[key] = value;
  var text;
  try { text = JSON.stringify(entry); } catch (err) { text = null; }
  if (text === null || text === undefined || text.length + 200 > maxTitle) {
    console.warn('lumenvia ' + what + ' dropped: not sendable in a title');
    return;
  }
  next++;
  outbox.push(JSON.parse(text));
  show();
}
window.addEventListener('message', function (e) {
  var d = e.data;
  if (!d || !pluginOrigin || e.source !== frame.contentWindow) return;
  if (e.origin !== pluginOrigin) {
    if (!refusedTold) {
      refusedTold = true;
      queue('plugin', {type: 'origin_refused', payload: {origin: String(e.origin)}}, 'notice');
    }
    return;
  }
  if (d.source === 'lumenvia-plugin') { queue('plugin', {type: d.type, payload: d.payload}, 'plugin message'); return; }
  if (d.__lumenvia === 1) queue('m', d, 'page SDK message');
});
window.__lumenviaSdk = {
  receive: function (text) {
    try { if (pluginOrigin) frame.contentWindow.postMessage(JSON.parse(text), pluginOrigin); } catch (err) {}
  }
};
window.__lmvAck = function (id) {
  var before = outbox.length;
  while (outbox.length && outbox[0].i <= id) outbox.shift();
  if (outbox.length && outbox.length < before) show();
};
</script>)";
}

// Plugins are web pages: an http or https address with a host, read by its parsed scheme.
bool pluginUrlAllowed(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  const std::string scheme = toLower(g_uri_get_scheme(uri));
  const bool hasHost = g_uri_get_host(uri) && *g_uri_get_host(uri);
  g_uri_unref(uri);
  return hasHost && (scheme == "http" || scheme == "https");
}

std::string textOf(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? "" : textForm(*it);
}

}  // namespace

std::vector<PluginSpec> PluginSpec::listFrom(const json& data) {
  std::vector<PluginSpec> out;
  if (!data.is_object()) return out;
  auto plugins = data.find("plugins");
  if (plugins == data.end() || !plugins->is_array()) return out;
  for (const json& entry : *plugins) {
    if (!entry.is_object()) continue;
    PluginSpec spec{textOf(entry, "instance_id"), textOf(entry, "url"), textOf(entry, "version")};
    if (spec.instanceId.empty() || !pluginUrlAllowed(spec.url)) continue;
    bool taken = false;
    for (const auto& s : out) taken = taken || s.instanceId == spec.instanceId;
    if (!taken) out.push_back(std::move(spec));
  }
  return out;
}

LinuxPlugins& LinuxPlugins::instance() {
  static LinuxPlugins p;
  return p;
}

void LinuxPlugins::update(const json& data) {
  specs = PluginSpec::listFrom(data);
  if (!dailyTimer) {
    dailyTimer = Clock::instance().periodic(kDailyReload, [this] {
      ++generation;
      notifyListeners();
    });
  }
  notifyListeners();
}

std::string LinuxPlugins::wrapperUrl(const std::string& url) {
  std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
                     "<body style=\"margin:0;overflow:hidden\"><iframe id=\"p\" src=\"" +
                     htmlAttribute(url) + "\" style=\"border:0;width:1px;height:1px\"></iframe>" + wrapperScript() +
                     "</body></html>";
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(html.data()), html.size());
  std::string out = std::string("data:text/html;base64,") + encoded;
  g_free(encoded);
  return out;
}

void LinuxPlugins::attachView(const std::string& instanceId, std::function<void(const std::string&)> run) {
  runJs[instanceId] = run;
  lastAckedSdkId.erase(instanceId);
  auto host = std::make_shared<AppSdkHost>();
  host->attributeSink = [this, instanceId](const json& values) { acceptAttributes(instanceId, values); };
  host->instanceId = instanceId;
  host->runJs = run;
  WallTime requested = Clock::instance().now();
  host->playback = [requested] {
    AppPlayback p;
    p.reasonType = "plugin";
    p.reasonTime = requested;
    return p;
  };
  host->size = [] { return std::optional<AppSdkSize>(AppSdkSize{1.0, 1.0}); };
  host->visible = [] { return true; };
  host->stop = [](long long, bool) {};
  auto& controller = AppSdkController::instance();
  if (auto old = hosts.find(instanceId); old != hosts.end()) controller.unregisterHost(old->second);
  hosts[instanceId] = host;
  controller.registerHost(host);
}

void LinuxPlugins::detachView(const std::string& instanceId) {
  runJs.erase(instanceId);
  lastAckedSdkId.erase(instanceId);
  titleReaders.erase(instanceId);
  if (auto it = hosts.find(instanceId); it != hosts.end()) {
    AppSdkController::instance().unregisterHost(it->second);
    hosts.erase(it);
  }
}

void LinuxPlugins::pageLoaded(const std::string& instanceId) { lastAckedSdkId.erase(instanceId); }

namespace {
// The JSON text of a wrapper title "lqp:<counter>:<message>".
std::optional<std::string_view> pluginTitleText(const std::string& title) {
  if (!startsWith(title, "lqp:")) return std::nullopt;
  std::string_view rest = std::string_view(title).substr(4);
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return rest.substr(colon + 1);
}
}  // namespace

std::optional<json> LinuxPlugins::parseTitle(const std::string& title) {
  std::optional<std::string_view> text = pluginTitleText(title);
  if (!text) return std::nullopt;
  auto message = acceptOutsideJson(*text, "LinuxPlugins", "plugin message");
  if (!message || !message->is_object()) return std::nullopt;
  return message;
}

void LinuxPlugins::onTitle(const std::string& instanceId, const std::string& title) {
  std::optional<std::string_view> text = pluginTitleText(title);
  if (!text) return;
  std::shared_ptr<OrderedJsonReader>& reader = titleReaders[instanceId];
  if (!reader) reader = std::make_shared<OrderedJsonReader>();
  const bool large = text->size() >= OrderedJsonReader::kOffLoopBytes;
  spawn(_takeTitle(instanceId, reader, reader->read(shareText(std::string(*text))), large), "plugin title");
}

Task<void> LinuxPlugins::_takeTitle(std::string instanceId, std::weak_ptr<OrderedJsonReader> reader,
                                    Future<std::shared_ptr<JsonReading>> read, bool large) {
  std::shared_ptr<JsonReading> reading = co_await read;
  LinuxPlugins& self = instance();
  // A title of a view that has gone meanwhile counts no more.
  auto current = self.titleReaders.find(instanceId);
  if (current == self.titleReaders.end() || current->second != reader.lock()) co_return;
  std::optional<json> message = acceptOutsideReading(*reading, "LinuxPlugins", "plugin message");
  if (!message || !message->is_object()) co_return;
  json sdk = takeMember(*message, "sdk");
  self._handleSdk(instanceId, sdk);
  self._handlePluginMessage(instanceId, *message);
  if (large) {
    releaseOffLoop(std::move(sdk));
    releaseOffLoop(std::move(*message));
  }
}

// One message of the plugin's own ({"type", "payload"}), or the wrapper's notice of refused ones.
void LinuxPlugins::_handlePluginMessage(const std::string& instanceId, json& message) {
  if (!message.is_object()) return;
  std::string type = textOf(message, "type");
  json payload = takeMember(message, "payload");
  if (type == "attributes" && payload.is_object()) {
    // Through the plugin's page SDK host when it has one, so that a flood of them waits its turn
    // like the page's own attribute calls; the host hands them to acceptAttributes.
    auto host = hosts.find(instanceId);
    if (host != hosts.end() && host->second) {
      json args = json::array();
      args.push_back(std::move(payload));
      json call = {{"__lumenvia", 1}, {"type", "call"}, {"method", "setPlayerAttributes"}};
      call["args"] = std::move(args);
      AppSdkController::instance().onPageMessage(*host->second, std::move(call));
    } else {
      acceptAttributes(instanceId, payload);
    }
    return;
  }
  if (type == "origin_refused") {
    std::string origin = payload.is_object() ? textOf(payload, "origin") : "";
    if (auto& log = LinuxConfiguration::instance().onLog)
      log("Plugin " + instanceId + ": messages refused from " + utf16Prefix(origin, 200) + ", not the plugin's own origin",
          "warning");
    return;
  }
  if (type == "log" && payload.is_object() && textOf(payload, "level") == "error") {
    if (!publish || !isConnected || !isConnected()) return;
    std::string text = payload.contains("message") ? textForm(payload["message"]) : "";
    ordered_json report;
    report["action"] = "player_logs";
    report["log"] = "Plugin error";
    report["name"] = utf16Prefix(text, 300);
    report["type"] = "error";
    report["date_time"] = isoLocal(Clock::instance().now());
    publish(encodeJson(report));
  }
}

// The wrapper's outbox: page SDK messages ("m") and the plugin's own ("plugin"), numbered.
void LinuxPlugins::_handleSdk(const std::string& instanceId, json& sdk) {
  if (!sdk.is_array() || sdk.empty()) return;
  long long last = lastAckedSdkId.count(instanceId) ? lastAckedSdkId[instanceId] : 0;
  auto host = hosts.find(instanceId);
  AppSdkHostPtr keep = host == hosts.end() ? nullptr : host->second;
  for (json& entry : sdk) {
    if (!entry.is_object()) continue;
    auto i = entry.find("i");
    std::optional<long long> number = i == entry.end() ? std::nullopt : truncatedWhole(*i);
    if (!number) continue;
    long long n = *number;
    if (n <= last) continue;
    if (auto plugin = entry.find("plugin"); plugin != entry.end()) {
      if (keep && AppSdkController::instance().waitingMessages(*keep) >= AppSdkController::kMostWaitingMessages) break;
      _handlePluginMessage(instanceId, *plugin);
    } else if (keep && !AppSdkController::instance().onPageMessage(*keep, takeMember(entry, "m"))) {
      break;
    }
    last = n;
  }
  lastAckedSdkId[instanceId] = last;
  if (auto run = runJs.find(instanceId); run != runJs.end() && run->second)
    run->second("window.__lmvAck && window.__lmvAck(" + std::to_string(last) + ")");
}

void LinuxPlugins::acceptAttributes(const std::string& instanceId, const json& values) {
  auto waiting = pendingReports.find(instanceId);
  ordered_json fresh = ordered_json::object();
  ordered_json& report = waiting != pendingReports.end() ? waiting->second : fresh;
  if (PlayerAttributes::instance().setFromPlugin(instanceId, values, report) == 0) return;
  if (waiting == pendingReports.end()) pendingReports.emplace(instanceId, std::move(fresh));
  if (!reportTimer || !reportTimer->active()) reportTimer = Clock::instance().oneShot(kReportDelay, [this] { flushReports(); });
}

void LinuxPlugins::flushReports() {
  reportTimer.reset();
  if (pendingReports.empty()) return;
  if (isConnected && isConnected() && publish) {
    auto reports = std::move(pendingReports);
    pendingReports.clear();
    for (auto& [id, attrs] : reports) {
      ordered_json report;
      report["action"] = "player_attributes";
      report["sender"] = "player";
      report["instance_id"] = id;
      report["attrs"] = std::move(attrs);
      publish(encodeJson(report));
    }
    return;
  }
  reportTimer = Clock::instance().oneShot(kReportRetry, [this] { flushReports(); });
}

void LinuxPlugins::resetForTests() {
  specs.clear();
  pendingReports.clear();
  reportTimer.reset();
  dailyTimer.reset();
  generation = 0;
  for (const auto& [id, host] : hosts) AppSdkController::instance().unregisterHost(host);
  hosts.clear();
  lastAckedSdkId.clear();
  runJs.clear();
  titleReaders.clear();
}

}  // namespace lv
