// The HTTP proxy a secure MQTT connection goes through, read from the proxy setting as people
// write it ("http://host:port", "https://host:port", "host:port", each with an optional
// "user:password@"). The client library reads only some of these forms itself, so it is handed
// the one it reads: "[user:password@]host:port".
#pragma once

#include <optional>
#include <string>

namespace lv {

struct MqttProxy {
  std::string address;  // "[user:password@]host:port", the form the client library reads
  std::string hostPort;  // "host:port", for the log (never the password)
  int port = 0;          // where the connection's socket leads
};

struct MqttProxyReading {
  std::optional<MqttProxy> proxy;
  // Why the setting cannot be used, in words for the log; none when it can (or is empty).
  std::optional<std::string> problem;
};

// Reads one proxy setting (the value of https_proxy). Empty or blank: no proxy.
MqttProxyReading readMqttProxy(const std::string& setting);

}  // namespace lv
