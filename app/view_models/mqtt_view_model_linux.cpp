// Device-management hooks of the player model: start-up facts, the management start with its
// hooks and 30-second tick, the display facts, the shell runner and the location lookup.
#include <glib.h>
#include <sys/utsname.h>

#include <cmath>
#include <iostream>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "platform/first_view.hpp"
#include "platform/preferences.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_diagnostics.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_remote_view.hpp"
#include "services/mqtt_client_service.hpp"
#include "utils/constants.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lv {

namespace {

constexpr const char* kPendingTriggersKey = "linux_pending_triggers";
constexpr const char* kDeferredContentKey = "linux_deferred_content";
constexpr Millis kManagementPeriod{30000};
constexpr Millis kLocationPeriod{600000};
constexpr Millis kShellTimeout{15000};
constexpr const char* kLocationAgent = "/usr/libexec/geoclue-2.0/demos/where-am-i";

void console(const std::string& line) { std::cout << line << std::endl; }

std::string firstLine(const std::string& text) {
  auto end = text.find('\n');
  return trim(end == std::string::npos ? text : text.substr(0, end));
}

std::optional<json> storedJsonObject(const std::string& key) {
  auto text = Preferences::instance().getString(key);
  if (!text) return std::nullopt;
  auto value = parseJson(*text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

// The value of "key=value" in an os-release style file, quotes removed.
std::string osReleaseValue(const std::string& text, const std::string& key) {
  for (const std::string& line : splitText(text, '\n')) {
    if (!startsWith(line, key + "=")) continue;
    std::string value = trim(line.substr(key.size() + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
    return value;
  }
  return "";
}

// The first line of a file, trimmed, "" when unreadable.
std::string fileLine(const std::string& path) {
  auto text = readFileText(path);
  return text ? firstLine(*text) : "";
}

// A position "Latitude: 48.85°" / "Longitude: 2.35°" printed by the location agent.
std::optional<double> coordinateIn(const std::string& output, const std::string& label) {
  for (const std::string& line : splitText(output, '\n')) {
    std::string t = trim(line);
    if (!startsWith(t, label + ":")) continue;
    std::string number;
    for (char c : t.substr(label.size() + 1)) {
      if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') number.push_back(c);
      else if (!number.empty()) break;
    }
    return parseStrictDouble(number);
  }
  return std::nullopt;
}

struct Position {
  double latitude;
  double longitude;
};

Task<std::optional<Position>> systemPosition() {
  std::string agent = fileExists(kLocationAgent) ? kLocationAgent : "where-am-i";
  ProcessRequest request;
  request.argv = {agent, "-t", "10"};
  request.timeout = kShellTimeout;
  ProcessResult result = co_await ProcessRunner::instance().run(std::move(request));
  if (!result.started) co_return std::nullopt;
  if (!result.ok()) throw std::runtime_error(agent + ": " + (result.stderrText.empty() ? result.error : result.stderrText));
  auto latitude = coordinateIn(result.stdoutText, "Latitude");
  auto longitude = coordinateIn(result.stdoutText, "Longitude");
  if (!latitude || !longitude || (*latitude == 0 && *longitude == 0)) co_return std::nullopt;
  co_return Position{*latitude, *longitude};
}

bool usableCoordinates(const ordered_json& record) {
  auto lat = record.find("latitude");
  auto lon = record.find("longitude");
  if (lat == record.end() || lon == record.end() || !lat->is_number() || !lon->is_number()) return false;
  return !(lat->get<double>() == 0 && lon->get<double>() == 0);
}

}  // namespace

// ---------------------------------------------------------------- start-up facts

Task<void> MqttViewModel::fetchAllInfo() {
  // Network: the address of the interface the default route uses, and the active connection.
  try {
    std::vector<std::string> routeQuery = {"ip", "-4", "route", "get", "1.1.1.1"};
    ProcessResult route = co_await runProcess(routeQuery, kShellTimeout);
    if (!route.ok()) throw std::runtime_error(route.stderrText.empty() ? route.error : route.stderrText);
    auto words = splitWhitespace(route.stdoutText);
    for (size_t i = 0; i + 1 < words.size(); ++i)
      if (words[i] == "src") deviceInfo["last_ip_address"] = words[i + 1];
    std::vector<std::string> activeQuery = {"nmcli", "-t", "-f", "NAME", "connection", "show", "--active"};
    ProcessResult active = co_await runProcess(activeQuery, kShellTimeout);
    if (active.ok() && !active.stdoutText.empty()) deviceInfo["network_name"] = firstLine(active.stdoutText);
    console("Network: " + textForm(deviceInfo.value("last_ip_address", ordered_json(""))) + " on " +
            textForm(deviceInfo.value("network_name", ordered_json(""))));
  } catch (const std::exception& e) {
    console(std::string("Network info failed: ") + e.what());
  }
  // Battery: the first power supply that reports a capacity.
  try {
    std::string supplies = joinPath(Paths::get().sysDir, "class/power_supply");
    GDir* dir = g_dir_open(supplies.c_str(), 0, nullptr);
    std::string level;
    if (dir) {
      while (const char* name = g_dir_read_name(dir)) {
        level = fileLine(joinPath(joinPath(supplies, name), "capacity"));
        if (!level.empty()) break;
      }
      g_dir_close(dir);
    }
    console(level.empty() ? std::string("Battery: none") : "Battery: " + level + "%");
  } catch (const std::exception& e) {
    console(std::string("Battery info failed: ") + e.what());
  }
  // System: the operating system's name and version.
  try {
    auto release = readFileText("/etc/os-release");
    std::string name = release ? osReleaseValue(*release, "PRETTY_NAME") : "";
    struct utsname u;
    std::string kernel = uname(&u) == 0 ? std::string(u.release) : "";
    deviceInfo["android_version"] = name.empty() ? "Linux " + kernel : name;
    console("System: " + textForm(deviceInfo["android_version"]) + ", kernel " + kernel);
  } catch (const std::exception& e) {
    console(std::string("System info failed: ") + e.what());
  }
}

Task<void> MqttViewModel::_initializeBasedOnPlatform() { co_await getDataForLinux(); }

Task<void> MqttViewModel::getDataForLinux() {
  co_await _startLinuxManagement();
  try {
    const Paths& paths = Paths::get();
    auto& hardware = deviceInfo["hardware_details"];
    std::string model = fileLine(joinPath(paths.sysDir, "devices/virtual/dmi/id/product_name"));
    if (model.empty()) model = fileLine(joinPath(paths.procDir, "device-tree/model"));
    if (!model.empty()) hardware["model"] = model;
    std::string vendor = fileLine(joinPath(paths.sysDir, "devices/virtual/dmi/id/sys_vendor"));
    if (!vendor.empty()) {
      hardware["manufacturer"] = vendor;
      hardware["brand"] = vendor;
    }
    hardware["host"] = g_get_host_name();
    struct utsname u;
    if (uname(&u) == 0) deviceInfo["cpu_information"]["cpu_architecture"] = u.machine;
    deviceInfo["cpu_information"]["count_cores"] = g_get_num_processors();
    deviceInfo["mac_address"]["platform"] = "linux";
    GTimeZone* zone = g_time_zone_new_local();
    deviceInfo["time_zone"] = g_time_zone_get_identifier(zone);
    g_time_zone_unref(zone);
    _updateLinuxDisplayInfo();
  } catch (const std::exception& e) {
    console(std::string("Linux system info collection failed: ") + e.what());
  }
  spawn(_fetchLinuxLocation(), "MqttViewModel::_fetchLinuxLocation");
  if (disposed_) co_return;
  if (!playerCode.empty())
    co_await _restoreSessionFromStorage();
  else
    co_await _checkPairingStatus();
}

// ---------------------------------------------------------------- management

Task<void> MqttViewModel::_startLinuxManagement() {
  service.onBackOnline = [this] { _reannouncePlaying(); };
  service.onDataSavingMode = []() -> std::optional<bool> {
    const auto& values = LinuxConfiguration::instance().values;
    auto interval = values.find("content_update_interval");
    if (interval == values.end() || !interval->is_object()) return false;
    auto mode = interval->find("data_saving_mode");
    return mode != interval->end() && mode->is_boolean() && mode->get<bool>();
  };
  LinuxRemoteView* bridge = remoteView.get();
  service.onRemoteCommand = [bridge](const std::string& topic, const std::string& payload, bool retained) {
    bridge->receive(topic, payload, retained);
  };
  auto& configuration = LinuxConfiguration::instance();
  configuration.onLog = [](const std::string& message, const std::string& level) {
    (void)LinuxDiagnostics::instance().record(message, level);
  };
  configuration.onAcknowledgement = [this](const ordered_json& acknowledgement) {
    if (!playerCode.empty()) service.publishSyncAck(playerCode, acknowledgement.dump());
  };
  if (auto triggers = storedJsonObject(kPendingTriggersKey)) pendingTriggers = *triggers;
  if (auto content = storedJsonObject(kDeferredContentKey)) deferredContent = *content;

  if (managementTimer) managementTimer->cancel();
  managementTimer = Clock::instance().periodic(kManagementPeriod, [this] {
    if (managementBusy) return;
    spawn(_linuxManagementTick(), "MqttViewModel::_linuxManagementTick");
  });
  co_return;
}

Task<void> MqttViewModel::_linuxManagementTick() {
  managementBusy = true;
  lastManagementTick = Clock::instance().now();
  try {
    bool answerSaysPaired = pairingResponse && pairingResponse->is_object() &&
                            pairingResponse->value("paired", json()).is_boolean() &&
                            pairingResponse->value("paired", false);
    if (paired == true && answerSaysPaired) {
      auto& configuration = LinuxConfiguration::instance();
      if (pendingTriggers) {
        bool allowed = co_await configuration.allowsDownload(false);
        bool ready = false;
        if (allowed) ready = co_await LinuxInteractivity::instance().prepareMedia();
        if (ready && pendingTriggers) {
          json triggers = *pendingTriggers;
          _sendContentSynced(triggers);
          pendingTriggers.reset();
          Preferences::instance().remove(kPendingTriggersKey);
        }
      }
      bool contentAllowed = false;
      if (deferredContent) contentAllowed = co_await configuration.allowsDownload(false);
      if (deferredContent && contentAllowed) {
        json content = *deferredContent;
        deferredContent.reset();
        co_await _handleIncomingMessage(content.dump());
        if (!deferredContent) Preferences::instance().remove(kDeferredContentKey);
      }
      if (service.isConnected() && !playerCode.empty()) co_await _flushDiagnostics();
    }
    lastManagementError.reset();
  } catch (const std::exception& e) {
    lastManagementError = e.what();
    _debugLog(std::string("Linux management: ") + e.what());
  }
  managementBusy = false;
}

// Hands the spooled incident records to the session on the player's command topic; a record
// the session did not take stays spooled for the next tick.
Task<void> MqttViewModel::_flushDiagnostics() {
  std::string code = playerCode;
  LinuxDiagnostics::SendHook send = [this, code](const std::string& record) {
    return service.publish(code, record, MqttQos::atMostOnce, false);
  };
  LinuxDiagnostics::ConnectedHook connected = [this] { return service.isConnected(); };
  Future<void> flushed = LinuxDiagnostics::instance().flush(std::move(send), std::move(connected));
  co_await flushed;
}

// ---------------------------------------------------------------- display facts, shell

void MqttViewModel::_updateLinuxDisplayInfo() {
  auto size = firstViewSize();
  if (!size || size->width <= 0 || size->height <= 0) return;
  long long width = std::llround(size->width);
  long long height = std::llround(size->height);
  ordered_json resolution = ordered_json::object();
  resolution["resolution"] = "(" + std::to_string(width) + "," + std::to_string(height) + ")";
  resolution["width"] = width;
  resolution["height"] = height;
  resolution["density"] = 1;
  deviceInfo["device_resolution"] = resolution;

  std::string model;
  auto hardware = deviceInfo.find("hardware_details");
  if (hardware != deviceInfo.end() && hardware->is_object()) {
    auto m = hardware->find("model");
    if (m != hardware->end() && m->is_string()) model = m->get<std::string>();
  }
  deviceInfo["device_model"] = model.empty() ? "Linux" : model;
  deviceInfo["action"] = "player_details";
  deviceInfo["last_seen"] = isoUtcMillis(Clock::instance().now());
  deviceInfo["player_version"] = std::string("Version: ") + kAppVersion;
  deviceInfo["capabilities"] = LinuxConfiguration::instance().capabilities();
}

Task<std::string> MqttViewModel::_runLinuxShell(std::string line) {
  ProcessRequest request;
  request.argv = {"bash", "-c", line};
  request.timeout = kShellTimeout;
  ProcessResult result = co_await ProcessRunner::instance().run(std::move(request));
  if (!result.started) throw std::runtime_error("bash: " + result.error);
  co_return result.exitCode == 0 ? result.stdoutText : std::string();
}

// ---------------------------------------------------------------- location

Task<void> MqttViewModel::_fetchLinuxLocation() {
  if (!locationTimer && !disposed_) {
    locationTimer = Clock::instance().periodic(kLocationPeriod, [this] {
      spawn(_fetchLinuxLocation(), "MqttViewModel::_fetchLinuxLocation");
    });
  }
  if (locationBusy) co_return;
  locationBusy = true;
  try {
    if (!usableCoordinates(deviceInfo)) {
      auto position = co_await systemPosition();
      if (position) {
        deviceInfo["latitude"] = position->latitude;
        deviceInfo["longitude"] = position->longitude;
        _debugLog("linux location from the system: " + doubleText(position->latitude) + "," +
                  doubleText(position->longitude));
        if (!playerCode.empty() && service.isConnected())
          service.publish(playerCode, deviceInfo.dump(), MqttQos::atMostOnce, false);
      } else {
        _debugLog("linux location: none (no CMS coordinates, no system location)");
      }
    }
  } catch (const std::exception& e) {
    _debugLog(std::string("linux location failed: ") + e.what());
  }
  locationBusy = false;
}

}  // namespace lv
