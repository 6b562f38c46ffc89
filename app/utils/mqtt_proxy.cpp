#include "utils/mqtt_proxy.hpp"

#include "core/text.hpp"

namespace lv {

namespace {

std::optional<int> proxyPortNumber(const std::string& digits) {
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int port = std::stoi(digits);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

MqttProxyReading readMqttProxy(const std::string& setting) {
  std::string text = trim(setting);
  if (text.empty()) return {};
  // The setting may hold a password: the words for the log never quote it.
  auto unusable = [](const std::string& why) {
    return MqttProxyReading{std::nullopt, "MQTT cannot go through the proxy set in https_proxy: " + why};
  };

  std::string rest = text;
  int defaultPort = 80;
  if (auto scheme = rest.find("://"); scheme != std::string::npos) {
    std::string name = toLower(rest.substr(0, scheme));
    // The client library speaks plain HTTP to the proxy and asks it to CONNECT; it has no TLS
    // towards the proxy and no SOCKS.
    if (name == "https") defaultPort = 443;
    else if (name != "http") return unusable("it is a " + name + " proxy, and the MQTT client goes only through HTTP proxies");
    rest = rest.substr(scheme + 3);
  }
  rest = rest.substr(0, rest.find('/'));  // "http://proxy:3128/" names no path worth keeping

  std::string credentials;
  if (auto at = rest.rfind('@'); at != std::string::npos) {
    credentials = rest.substr(0, at + 1);
    rest = rest.substr(at + 1);
  }
  if (rest.empty()) return unusable("it names no host");
  std::string host = rest;
  int port = defaultPort;
  size_t colon = rest.rfind(':');
  bool bracketed = rest.front() == '[';
  // "host:port" and "[v6]:port" carry a port; a bare IPv6 address has colons of its own.
  bool hasPort = colon != std::string::npos &&
                 (bracketed ? colon > rest.rfind(']') : rest.find(':') == colon);
  if (hasPort) {
    auto number = proxyPortNumber(rest.substr(colon + 1));
    if (!number) return unusable("its port is not a number from 1 to 65535");
    host = rest.substr(0, colon);
    port = *number;
  }
  if (host.empty() || host == "[]") return unusable("it names no host");
  if (!bracketed && host.find(':') != std::string::npos) host = "[" + host + "]";

  MqttProxy proxy;
  proxy.hostPort = host + ":" + std::to_string(port);
  proxy.address = credentials + proxy.hostPort;
  proxy.port = port;
  return MqttProxyReading{proxy, std::nullopt};
}

}  // namespace lv
