// Fixed addresses of the CMS, each overridable from the environment for tests and the demo:
//   LUMENVIA_API_BASE        CMS API base URL, ending "/v1/"
//   LUMENVIA_MQTT_URL        broker URL "wss://host:port/path"
//   LUMENVIA_KIOSK_WEB_BASE  kiosk web application base
//   LUMENVIA_CA_FILE         extra certificate authorities (PEM) trusted for HTTPS, MQTT and web pages
// and the device's own settings:
//   LUMENVIA_MAINTENANCE_CODE  the digits that open the maintenance console (4 to 12 digits)
#pragma once

#include <optional>
#include <string>

#include "core/json.hpp"

namespace lv {

inline constexpr const char* kDefaultApiBase = "https://api.lumenvia.io/v1/";
inline constexpr const char* kDefaultMqttUrl = "wss://mqtt.lumenvia.io:443/mqtt";
inline constexpr const char* kDefaultKioskWebBase = "https://kiosk.lumenvia.io";
inline constexpr const char* kDefaultMaintenanceCode = "5316";
inline constexpr const char* kAppVersion = "v103";
inline constexpr const char* kApplicationId = "io.lumenvia.player";

std::string apiBaseUrl();
std::string mqttUrl();
std::string kioskWebBase();
std::optional<std::string> extraCaFile();
// The maintenance access code: LUMENVIA_MAINTENANCE_CODE when it is 4 to 12 digits, else the
// default.
std::string maintenanceAccessCode();
// "https://host[:port]/" of the broker, for the reachability probe.
std::string brokerHttpsRoot();

// The one process-wide device record, published as the player's device facts. Created on first
// use from its template and never replaced: writers change its entries in place.
ordered_json& deviceInfoMap();
// The template the record starts from.
ordered_json deviceInfoTemplate();

}  // namespace lv
