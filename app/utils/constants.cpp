#include "utils/constants.hpp"

#include <cstdlib>

namespace lv {

namespace {
std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}
}  // namespace

std::string apiBaseUrl() { return envOr("LUMENVIA_API_BASE", kDefaultApiBase); }
std::string mqttUrl() { return envOr("LUMENVIA_MQTT_URL", kDefaultMqttUrl); }
std::string kioskWebBase() { return envOr("LUMENVIA_KIOSK_WEB_BASE", kDefaultKioskWebBase); }
std::optional<std::string> extraCaFile() {
  const char* v = std::getenv("LUMENVIA_CA_FILE");
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::string maintenanceAccessCode() {
  std::string code = envOr("LUMENVIA_MAINTENANCE_CODE", kDefaultMaintenanceCode);
  bool digits = code.size() >= 4 && code.size() <= 12;
  for (char c : code) digits = digits && c >= '0' && c <= '9';
  return digits ? code : std::string(kDefaultMaintenanceCode);
}

std::string brokerHttpsRoot() {
  std::string url = mqttUrl();
  auto scheme = url.find("://");
  std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
  auto slash = rest.find('/');
  std::string hostPort = slash == std::string::npos ? rest : rest.substr(0, slash);
  return "https://" + hostPort + "/";
}

ordered_json deviceInfoTemplate() {
  auto texts = [](std::initializer_list<const char*> keys) {
    ordered_json o = ordered_json::object();
    for (const char* key : keys) o[key] = "";
    return o;
  };
  ordered_json macEntry = texts({"interface", "mac"});
  ordered_json mac = ordered_json::object();
  mac["macAddress"] = ordered_json::array({macEntry, macEntry});
  mac["platform"] = "";

  ordered_json cpu = texts({"cpu_architecture", "processor"});
  cpu["count_cores"] = 0;
  ordered_json memory = ordered_json::object();
  memory["total_memory"] = 0;
  memory["available_memory"] = 0;
  memory["used_memory"] = 0;
  ordered_json battery = ordered_json::object();
  battery["battery_percentage"] = 0;
  battery["formatted_voltage"] = 0;
  battery["formated_tempature"] = 0.0;
  ordered_json cpuDetails = ordered_json::object();
  cpuDetails["cpu_detailed_information"] = ordered_json::array(
      {texts({"processor", "BogoMIPS", "Features", "CPU_implementer", "CPU_architecture", "CPU_variant", "CPU_part",
              "CPU_revision"})});
  ordered_json hardware = texts({"brand", "device_id", "model", "id"});
  hardware["sdk"] = 0;
  for (const char* key : {"manufacturer", "user", "type"}) hardware[key] = "";
  hardware["base"] = 0;
  for (const char* key : {"incremental", "board", "host", "fingerprint", "version_code", "hard_drive", "ram"}) {
    hardware[key] = "";
  }
  ordered_json resolution = texts({"resolution"});
  resolution["density"] = 0;

  ordered_json record = ordered_json::object();
  record["mac_address"] = mac;
  for (const char* key : {"sender", "android_version", "webview_version", "last_seen", "device_model", "network_name",
                          "time_zone", "last_ip_address"}) {
    record[key] = "";
  }
  record["latitude"] = 0.0;
  record["longitude"] = 0.0;
  record["cpu_information"] = cpu;
  record["memory_information"] = memory;
  record["battery_information"] = battery;
  record["cpu_usage"] = 0.0;
  record["cpu_detailed_information"] = cpuDetails;
  record["hardware_details"] = hardware;
  record["storage_info"] = texts({"total_storage", "available_storage"});
  record["ram_info"] = "";
  record["device_resolution"] = resolution;
  record["camera_details"] = "";
  return record;
}

ordered_json& deviceInfoMap() {
  static ordered_json record = deviceInfoTemplate();
  return record;
}

}  // namespace lv
