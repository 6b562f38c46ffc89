// Device management of the player model: the device facts (system facts through fixed shell
// pipelines, hardware identity, network, display, capabilities) and the location.
#include <glib.h>
#include <sys/utsname.h>

#include <cmath>
#include <iostream>

#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "platform/first_view.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_hardware.hpp"
#include "services/linux_location.hpp"
#include "services/linux_network.hpp"
#include "services/mqtt_client_service.hpp"
#include "utils/constants.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "view_models/startup_chain_step.hpp"

namespace lv {

namespace {

constexpr Millis kLocationPeriod{600000};
constexpr Millis kShellFactLimit{10000};

void factsConsole(const std::string& line) { std::cout << line << std::endl; }

std::string factOf(const ordered_json& facts, const char* key) {
  auto it = facts.find(key);
  return it != facts.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string withMegabytes(const std::string& value) { return value.empty() ? value : value + " MB"; }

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

std::optional<double> numberAt(const ordered_json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

// ---------------------------------------------------------------- constructor facts

Task<void> MqttViewModel::fetchAllInfo() {
  co_await startupChainStep("network facts", fetchNetworkInfo());
  co_await startupChainStep("battery facts", fetchBatteryInfo());
  co_await startupChainStep("system facts", fetchSystemInfo());
}

// The Wi-Fi network in use and its address.
Task<void> MqttViewModel::fetchNetworkInfo() {
  try {
    ordered_json status = co_await LinuxNetwork::instance().status();
    std::optional<std::string> name;
    std::optional<std::string> address;
    for (const auto& record : status.value("interfaces", ordered_json::array())) {
      if (record.value("type", ordered_json("")) != "wifi" || record.value("state", ordered_json("")) != "connected")
        continue;
      std::string ssid = record.value("ssid", ordered_json("")).get<std::string>();
      std::string ip = record.value("ip", ordered_json("")).get<std::string>();
      if (!ssid.empty()) name = ssid;
      if (!ip.empty()) address = ip;
      break;
    }
    deviceInfo["last_ip_address"] = nullptr;
    if (address) deviceInfo["last_ip_address"] = *address;
    deviceInfo["network_name"] = name.value_or("");
    factsConsole("Network Name (SSID): " + name.value_or("null"));
    factsConsole("IP Address: " + address.value_or("null"));
  } catch (const std::exception& e) {
    factsConsole(std::string("Failed to get network info: ") + e.what());
  }
}

// The level of the first power supply that reports a capacity.
Task<void> MqttViewModel::fetchBatteryInfo() {
  try {
    std::string supplies = joinPath(Paths::get().sysDir, "class/power_supply");
    GDir* dir = g_dir_open(supplies.c_str(), 0, nullptr);
    std::string level;
    if (dir) {
      while (const char* name = g_dir_read_name(dir)) {
        auto text = readFileText(joinPath(joinPath(supplies, name), "capacity"));
        level.clear();
        if (text) level = trim(*text);
        if (!level.empty()) break;
      }
      g_dir_close(dir);
    }
    if (level.empty()) level = "unknown";
    factsConsole("Battery level: " + level);
  } catch (const std::exception& e) {
    factsConsole(std::string("Failed to get battery level: ") + e.what());
  }
  co_return;
}

Task<void> MqttViewModel::fetchSystemInfo() {
  try {
    struct utsname u;
    if (uname(&u) != 0) throw std::runtime_error("uname failed");
    auto release = readFileText("/etc/os-release");
    std::string os;
    if (release) os = osReleaseValue(*release, "PRETTY_NAME");
    const char* user = g_get_user_name();
    auto meminfo = readFileText(joinPath(Paths::get().procDir, "meminfo"));
    std::string memory;
    if (meminfo) memory = trim(splitText(*meminfo, '\n').front());
    deviceInfo["android_version"] = std::string(u.release);
    factsConsole(std::string("Kernel: ") + u.release + ", OS: " + os + ", user: " + (user ? user : "") + ", " + memory);
  } catch (const std::exception& e) {
    factsConsole(std::string("Failed to get system info: '") + e.what() + "'.");
  }
  co_return;
}

// ---------------------------------------------------------------- system facts

Task<std::string> MqttViewModel::_runLinuxShell(std::string line) {
  ProcessRequest request;
  request.argv = {"bash", "-c", line};
  // A hung probe (timedatectl waiting for its bus) gives an empty fact, not a stalled start-up.
  request.timeout = kShellFactLimit;
  ProcessResult result = co_await ProcessRunner::instance().run(std::move(request));
  if (!result.started) throw std::runtime_error("bash: " + result.error);
  std::string output;
  if (result.exitCode == 0) output = trim(result.stdoutText);
  co_return output;
}

Task<ordered_json> MqttViewModel::_collectLinuxSystemInfo() {
  ordered_json facts = ordered_json::object();
  facts["MachineId"] = co_await getDeviceIDForLinux();
  facts["MacAddress"] = co_await _runLinuxShell("ip addr show | grep 'link/ether' | awk '{print $2}' | head -n 1");
  facts["OSVersion"] = co_await _runLinuxShell("uname -r");
  facts["CPUInfo"] = co_await _runLinuxShell("lscpu | grep 'Model name' | awk -F: '{print $2}' | xargs");
  facts["CPUArchitecture"] = co_await _runLinuxShell("uname -m");
  std::string available = co_await _runLinuxShell("free -m | grep 'Mem:' | awk '{print $7}'");
  facts["AvailableMemory"] = withMegabytes(available);
  facts["NetworkAdapters"] = co_await _runLinuxShell("ip link show | awk -F: '/^[0-9]+:/{print $2}' | xargs");
  facts["TimeZone"] = co_await _runLinuxShell("timedatectl 2>/dev/null | grep 'Time zone' | awk '{print $3}'");
  facts["DeviceName"] = co_await _runLinuxShell("hostname");
  std::string installed = co_await _runLinuxShell("free -m | grep 'Mem:' | awk '{print $2}'");
  facts["InstalledRAM"] = withMegabytes(installed);
  facts["DiskCapacity"] = co_await _runLinuxShell("df -h / | tail -1 | awk '{print $2}'");
  co_return facts;
}

void MqttViewModel::_applyLinuxSystemInfo(const ordered_json& facts) {
  std::string machineId = factOf(facts, "MachineId");
  std::string mac = factOf(facts, "MacAddress");
  std::string ram = factOf(facts, "InstalledRAM");
  deviceInfo["sender"] = "Linux";
  deviceInfo["time_zone"] = factOf(facts, "TimeZone");

  ordered_json& macAddress = deviceInfo["mac_address"];
  macAddress["platform"] = "Linux";
  if (!macAddress["macAddress"].is_array() || macAddress["macAddress"].empty())
    macAddress["macAddress"] = ordered_json::array({ordered_json::object()});
  macAddress["macAddress"][0]["interface"] = "wlan0";
  macAddress["macAddress"][0]["mac"] = mac.empty() ? machineId : mac;

  deviceInfo["ram_info"] = ram;
  auto [manufacturer, model] = LinuxHardware::current();
  ordered_json& hardware = deviceInfo["hardware_details"];
  hardware["manufacturer"] = manufacturer;
  hardware["brand"] = manufacturer;
  hardware["model"] = !model.empty() ? model : facts.contains("DeviceName") ? factOf(facts, "DeviceName") : "Linux";
  hardware["device_id"] = machineId.empty() ? mac : machineId;
  deviceInfo["storage_info"]["total_storage"] = factOf(facts, "DiskCapacity");
  hardware["ram"] = ram;

  ordered_json& cpu = deviceInfo["cpu_information"];
  cpu["cpu_architecture"] = factOf(facts, "CPUArchitecture");
  cpu["processor"] = factOf(facts, "CPUInfo");
  cpu["count_cores"] = g_get_num_processors();
  deviceInfo["system_version"] = "Linux " + factOf(facts, "OSVersion");
  deviceInfo["android_version"] = factOf(facts, "OSVersion");
  spawn(_refreshLinuxNetworkInfo(), "MqttViewModel::_refreshLinuxNetworkInfo");
}

// ---------------------------------------------------------------- network and display facts

Task<void> MqttViewModel::_refreshLinuxNetworkInfo() {
  std::string failure;
  try {
    std::vector<std::string> routeQuery{"-j", "route", "get", "1.1.1.1"};
    std::string routeText = co_await LinuxConfiguration::runCommand("ip", routeQuery);
    ordered_json routes = decodeOrderedJson(routeText);
    if (!routes.is_array() || routes.empty() || !routes[0].is_object() || !routes[0].contains("dev")) co_return;
    ordered_json route = routes[0];

    std::vector<std::string> addressQuery{"-j", "address", "show"};
    std::string addressText = co_await LinuxConfiguration::runCommand("ip", addressQuery);
    ordered_json addresses = decodeOrderedJson(addressText);
    ordered_json macs = ordered_json::array();
    for (const auto& entry : addresses) {
      if (entry.value("link_type", ordered_json("")) != "ether") continue;
      ordered_json one = ordered_json::object();
      one["interface"] = entry.value("ifname", ordered_json());
      one["mac"] = entry.value("address", ordered_json());
      macs.push_back(one);
    }
    deviceInfo["mac_address"]["macAddress"] = macs;

    ordered_json status = co_await LinuxNetwork::instance().status();
    const ordered_json& primary = status.at("primary");
    std::string type = primary.value("type", ordered_json("")).get<std::string>();
    deviceInfo["network_name"] = "";
    if (type == "wifi") deviceInfo["network_name"] = primary.value("ssid", ordered_json(""));
    if (type == "ethernet") deviceInfo["network_name"] = "Ethernet";
    deviceInfo["last_ip_address"] = "";
    if (route.contains("prefsrc")) deviceInfo["last_ip_address"] = textForm(route["prefsrc"]);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) _debugLog("Linux network telemetry: " + failure);
}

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
  deviceInfo["capabilities"] = _linuxCapabilities();
}

ordered_json MqttViewModel::_linuxCapabilities() {
  ordered_json capabilities = LinuxConfiguration::instance().capabilities();
  if (signedOtaReport) capabilities["linux_ota"] = *signedOtaReport;
  if (signedNetworkReport) capabilities["linux_network"] = *signedNetworkReport;
  return capabilities;
}

// ---------------------------------------------------------------- location

void MqttViewModel::_fetchCurrentLocation() { spawn(_fetchLinuxLocation(), "MqttViewModel::_fetchLinuxLocation"); }

Task<void> MqttViewModel::_fetchLinuxLocation() {
  if (!locationTimer && !disposed_) {
    locationTimer = Clock::instance().periodic(kLocationPeriod, [this] {
      spawn(_fetchLinuxLocation(), "MqttViewModel::_fetchLinuxLocation");
    });
  }
  if (locationRunning) co_return;
  locationRunning = true;
  std::string failure;
  try {
    auto latitude = numberAt(deviceInfo, "latitude");
    auto longitude = numberAt(deviceInfo, "longitude");
    bool present = latitude && longitude && !(*latitude == 0 && *longitude == 0);
    if (!present) {
      std::optional<LinuxPosition> position = co_await LinuxLocation::lookup();
      // The lookup takes up to 25 s: coordinates the CMS sent meanwhile (a pairing answer)
      // win over the system position.
      auto cmsLatitude = numberAt(deviceInfo, "latitude");
      auto cmsLongitude = numberAt(deviceInfo, "longitude");
      if (cmsLatitude && cmsLongitude && !(*cmsLatitude == 0 && *cmsLongitude == 0)) {
        latitude = cmsLatitude;
        longitude = cmsLongitude;
        present = true;
        if (position) _debugLog("linux location: the CMS coordinates arrived during the lookup and are kept");
      } else if (!position) {
        _debugLog("linux location: none (no CMS coordinates, no system location)");
      } else {
        deviceInfo["latitude"] = position->latitude;
        deviceInfo["longitude"] = position->longitude;
        latitude = position->latitude;
        longitude = position->longitude;
        present = true;
        _debugLog("linux location from the system: " + doubleText(position->latitude) + "," +
                  doubleText(position->longitude));
      }
    }
    if (present && !disposed_) _publishPlayerState(*latitude, *longitude);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) _debugLog("linux location failed: " + failure);
  locationRunning = false;
}

void MqttViewModel::_publishPlayerState(double latitude, double longitude) {
  if (lastStateLatitude == latitude && lastStateLongitude == longitude) return;
  if (playerCode.empty() || !service.isConnected()) return;
  lastStateLatitude = latitude;
  lastStateLongitude = longitude;
  ordered_json message = ordered_json::object();
  message["action"] = "player_state";
  message["sender"] = "linux";
  message["latitude"] = latitude;
  message["longitude"] = longitude;
  service.publish(playerCode, encodeJson(message), MqttQos::atMostOnce, false);
}

}  // namespace lv
