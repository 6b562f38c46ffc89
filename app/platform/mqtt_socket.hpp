// The TCP connection under an MQTT client of the library, for what the library does not tell:
// how many bytes have crossed it (a large message counts from its first byte, not once it is
// whole) and a way to end it as if the network had failed, so the library's own handling of a
// lost connection (automatic reconnection included) takes over.
//
// The library names a connection's socket only in its protocol trace ("<socket> <client id> ->
// CONNECT ..."); the process-wide trace hook below reads that line and keeps a duplicate of the
// socket for the client that waits for it, so the number cannot be reused under us. The
// duplicate keeps the connection open: it must be released once the library has let it go.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "utils/mqtt_liveness.hpp"

namespace lv {

class MqttSocket {
 public:
  explicit MqttSocket(int fd) : fd_(fd) {}
  ~MqttSocket();
  MqttSocket(const MqttSocket&) = delete;
  MqttSocket& operator=(const MqttSocket&) = delete;

  // The kernel's counters; none once the connection is gone.
  std::optional<MqttLinkSample> sample() const;
  // Ends the connection in both directions without a word to the broker.
  void cut() const;

 private:
  int fd_;
};

// Where the socket of one client's next connection turns up. Thread-safe: the library's trace
// hook fills it on the library's thread.
class MqttSocketCatch {
 public:
  // clientId as the library sends it; port: the one the library dials (the broker's, or the
  // proxy's when it goes through one), to tell apart two clients of the process that use the
  // same identifier.
  static std::shared_ptr<MqttSocketCatch> expect(const std::string& clientId, int port);
  ~MqttSocketCatch();
  // The socket of the latest CONNECT that client sent, once (nullptr when none came).
  std::unique_ptr<MqttSocket> take();

  struct State;

 private:
  explicit MqttSocketCatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Hands one line of the library's protocol trace to the clients waiting for their socket (the
// MQTT adapter installs it as the library's trace hook). Thread-safe.
void noteMqttTraceLine(const char* line);
// The port of a broker URI ("wss://host:8443/mqtt"), or the scheme's own.
int mqttUriPort(const std::string& uri);
// The socket and client identifier of a library trace line of a CONNECT being sent.
std::optional<std::pair<int, std::string>> connectTraceSocket(const std::string& line);

}  // namespace lv
