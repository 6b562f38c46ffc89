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

std::string brokerHttpsRoot() {
  std::string url = mqttUrl();
  auto scheme = url.find("://");
  std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
  auto slash = rest.find('/');
  std::string hostPort = slash == std::string::npos ? rest : rest.substr(0, slash);
  return "https://" + hostPort + "/";
}

}  // namespace lv
