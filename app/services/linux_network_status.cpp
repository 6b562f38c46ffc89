// Measuring the network status: interfaces from NetworkManager or `ip`, the primary
// connection by the route towards 1.1.1.1, and the saved Wi-Fi networks.
#include <algorithm>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/linux_network.hpp"

namespace lv {

namespace {

constexpr size_t kMaxInterfaces = 8;
constexpr size_t kMaxSaved = 16;
constexpr size_t kMaxName = 64;
constexpr size_t kMaxSsid = 32;

std::string cutText(const std::string& text, size_t characters) { return utf16Prefix(text, characters); }

std::string mapValue(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

std::string stringAt(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string connectionStateOf(const std::string& state) {
  if (startsWith(state, "connected")) return "connected";
  if (startsWith(state, "connecting")) return "connecting";
  if (state == "unavailable" || state == "unmanaged") return "unavailable";
  return "disconnected";
}

ordered_json interfaceRecord(const std::string& name, const std::string& type, const std::string& state,
                             const std::string& mac, const std::string& ip) {
  ordered_json record = ordered_json::object();
  record["name"] = cutText(name, kMaxName);
  record["type"] = type;
  record["state"] = state;
  record["mac"] = cutText(mac, kMaxName);
  record["ip"] = cutText(ip, kMaxName);
  record["ssid"] = "";
  record["signal"] = nullptr;
  record["speed_mbps"] = nullptr;
  return record;
}

ordered_json defaultPrimary() {
  ordered_json record = ordered_json::object();
  record["type"] = "none";
  record["interface"] = "";
  record["ip"] = "";
  record["gateway"] = "";
  record["ssid"] = "";
  record["signal"] = nullptr;
  return record;
}

std::vector<std::string> outputLines(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : splitText(text, '\n'))
    if (!trim(line).empty()) out.push_back(line);
  return out;
}

}  // namespace

std::vector<std::string> LinuxNetwork::fields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      field.push_back(line[++i]);
    } else if (c == '\\') {
      // a trailing backslash escapes nothing
    } else if (c == ':') {
      out.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  out.push_back(field);
  return out;
}

std::map<std::string, std::string> LinuxNetwork::properties(const std::string& text) {
  std::map<std::string, std::string> out;
  for (std::string line : splitText(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    std::string key = line.substr(0, colon);
    if (key.back() == ']') {
      size_t open = key.rfind('[');
      bool digits = open != std::string::npos && open + 2 < key.size() &&
                    std::all_of(key.begin() + open + 1, key.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
      if (digits) key = key.substr(0, open);
    }
    std::vector<std::string> parts = fields(line.substr(colon + 1));
    std::string value;
    for (size_t i = 0; i < parts.size(); ++i) value += (i ? ":" : "") + parts[i];
    out.emplace(key, value);  // the first line of a key wins
  }
  return out;
}

Task<ordered_json> LinuxNetwork::status(bool force) {
  int64_t now = std::chrono::duration_cast<Millis>(clock().time_since_epoch()).count();
  if (!force && cache_ && cacheAtMs_ && now - *cacheAtMs_ < kStatusCacheMs) co_return *cache_;
  std::shared_ptr<bool> alive = alive_;

  std::vector<std::string> runningQuery{"-t", "-f", "RUNNING", "general"};
  bool running = trim(co_await command("nmcli", runningQuery)) == "running";
  std::vector<ordered_json> interfaces;
  if (running)
    interfaces = co_await nmInterfaces();
  else
    interfaces = co_await ipInterfaces();
  ordered_json primaryRecord = co_await primary(interfaces);
  bool supported = false;
  if (running && fileExists(helperPath)) supported = co_await inNetworkGroup();
  std::vector<ordered_json> savedNetworks;
  if (running) savedNetworks = co_await saved();

  ordered_json record = ordered_json::object();
  record["supported"] = supported;
  record["wifi_hardware"] = std::any_of(interfaces.begin(), interfaces.end(),
                                        [](const ordered_json& i) { return i["type"] == "wifi"; });
  record["primary"] = primaryRecord;
  record["interfaces"] = ordered_json::array();
  for (auto& i : interfaces) record["interfaces"].push_back(i);
  record["saved"] = ordered_json::array();
  for (auto& s : savedNetworks) record["saved"].push_back(s);

  if (!*alive) co_return record;
  cache_ = record;
  cacheAtMs_ = std::chrono::duration_cast<Millis>(clock().time_since_epoch()).count();
  co_return record;
}

Task<std::vector<ordered_json>> LinuxNetwork::nmInterfaces() {
  std::vector<ordered_json> out;
  std::vector<std::string> listQuery{"-t", "-f", "DEVICE,TYPE,STATE", "device"};
  std::string listing = co_await command("nmcli", listQuery);
  for (const std::string& line : outputLines(listing)) {
    if (out.size() >= kMaxInterfaces) break;
    std::vector<std::string> f = fields(line);
    if (f.size() < 3 || (f[1] != "ethernet" && f[1] != "wifi")) continue;
    const std::string& device = f[0];
    std::vector<std::string> showQuery{"-t", "-f", "GENERAL.HWADDR,IP4.ADDRESS,CAPABILITIES.SPEED", "device", "show", device};
    auto props = properties(co_await command("nmcli", showQuery));
    std::string address = mapValue(props, "IP4.ADDRESS");
    ordered_json record = interfaceRecord(device, f[1], connectionStateOf(f[2]), toLower(mapValue(props, "GENERAL.HWADDR")),
                                          address.substr(0, address.find('/')));
    std::string speed = mapValue(props, "CAPABILITIES.SPEED");
    auto mbps = parseStrictInt(speed.substr(0, speed.find(' ')));
    if (mbps && *mbps > 0) record["speed_mbps"] = *mbps;
    if (f[1] == "wifi" && record["state"] == "connected") {
      std::vector<std::string> wifiQuery{"-t", "-f", "IN-USE,SSID,SIGNAL", "device", "wifi", "list", "ifname", device, "--rescan", "no"};
      std::string networks = co_await command("nmcli", wifiQuery);
      for (const std::string& wifiLine : outputLines(networks)) {
        std::vector<std::string> w = fields(wifiLine);
        if (w.size() < 3 || w[0] != "*") continue;
        record["ssid"] = cutText(w[1], kMaxSsid);
        auto signal = parseStrictInt(w[2]);
        if (signal) record["signal"] = std::clamp<long long>(*signal, 0, 100);
        break;
      }
    }
    out.push_back(record);
  }
  co_return out;
}

Task<std::vector<ordered_json>> LinuxNetwork::ipInterfaces() {
  std::vector<ordered_json> out;
  std::vector<std::string> query{"-j", "address", "show"};
  std::string text = co_await command("ip", query);
  try {
    auto list = parseJson(text);
    if (!list || !list->is_array()) co_return out;
    for (const json& entry : *list) {
      if (out.size() >= kMaxInterfaces) break;
      if (!entry.is_object() || entry.value("link_type", json("")) != "ether") continue;
      std::string name = stringAt(entry, "ifname");
      std::string ip;
      if (entry.contains("addr_info") && entry["addr_info"].is_array())
        for (const json& info : entry["addr_info"])
          if (info.is_object() && info.value("family", json("")) == "inet") {
            ip = stringAt(info, "local");
            break;
          }
      bool wireless = dirExists(joinPath(Paths::get().sysDir, "class/net/" + name + "/wireless"));
      out.push_back(interfaceRecord(name, wireless ? "wifi" : "ethernet",
                                    stringAt(entry, "operstate") == "UP" ? "connected" : "disconnected",
                                    stringAt(entry, "address"), ip));
    }
  } catch (const std::exception&) {
    out.clear();
  }
  co_return out;
}

Task<ordered_json> LinuxNetwork::primary(std::vector<ordered_json> interfaces) {
  std::vector<std::string> query{"-j", "route", "get", "1.1.1.1"};
  std::string text = co_await command("ip", query);
  try {
    auto routes = parseJson(text);
    if (!routes || !routes->is_array() || routes->empty() || !(*routes)[0].is_object()) co_return defaultPrimary();
    const json& route = (*routes)[0];
    std::string device = stringAt(route, "dev");
    auto found = std::find_if(interfaces.begin(), interfaces.end(),
                              [&](const ordered_json& i) { return i["name"] == device; });
    if (device.empty() || found == interfaces.end()) co_return defaultPrimary();
    ordered_json record = ordered_json::object();
    record["type"] = (*found)["type"];
    record["interface"] = (*found)["name"];
    std::string source = stringAt(route, "prefsrc");
    if (source.empty()) source = (*found)["ip"].get<std::string>();
    record["ip"] = cutText(source, kMaxName);
    record["gateway"] = cutText(stringAt(route, "gateway"), kMaxName);
    record["ssid"] = (*found)["ssid"];
    record["signal"] = (*found)["signal"];
    co_return record;
  } catch (const std::exception&) {
    co_return defaultPrimary();
  }
}

Task<std::vector<ordered_json>> LinuxNetwork::saved() {
  std::vector<ordered_json> out;
  std::vector<std::string> listQuery{"-t", "-f", "UUID,TYPE,ACTIVE", "connection", "show"};
  std::string listing = co_await command("nmcli", listQuery);
  for (const std::string& line : outputLines(listing)) {
    if (out.size() >= kMaxSaved) break;
    std::vector<std::string> f = fields(line);
    if (f.size() < 3 || f[1] != "802-11-wireless") continue;
    std::vector<std::string> showQuery{
        "-t", "-f",
        "802-11-wireless.ssid,802-11-wireless.mode,802-11-wireless.hidden,802-11-wireless-security.key-mgmt",
        "connection", "show", f[0]};
    auto props = properties(co_await command("nmcli", showQuery));
    std::string ssid = mapValue(props, "802-11-wireless.ssid");
    if (ssid.empty() || ssid.size() > kMaxSsid || mapValue(props, "802-11-wireless.mode") == "ap") continue;
    std::string keyManagement = mapValue(props, "802-11-wireless-security.key-mgmt");
    ordered_json record = ordered_json::object();
    record["ssid"] = ssid;
    record["active"] = f[2] == "yes";
    record["security"] = contains(keyManagement, "eap") ? "enterprise" : !keyManagement.empty() ? "wpa" : "open";
    record["hidden"] = mapValue(props, "802-11-wireless.hidden") == "yes";
    out.push_back(record);
  }
  co_return out;
}

}  // namespace lv
