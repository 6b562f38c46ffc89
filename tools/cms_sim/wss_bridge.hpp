// MQTT over secure WebSocket in front of the broker's plain TCP listener. Debian's mosquitto
// sends a WebSocket client one 4 KiB frame per turn of its 100 ms loop (about 40 KiB/s), so a
// message of a few MiB would take minutes to reach a player; this bridge (libsoup's WebSocket
// server, path "/mqtt", subprotocol "mqtt") carries the same MQTT byte stream at loopback
// speed. The broker itself (sessions, retained messages, wills) stays mosquitto.
#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <set>
#include <string>

namespace lvsim {

class WssBridge {
 public:
  // Listens at once on 127.0.0.1 (port 0: any free one); throws std::runtime_error.
  WssBridge(const std::string& certFile, const std::string& keyFile, int brokerTcpPort, int port = 0);
  ~WssBridge();
  WssBridge(const WssBridge&) = delete;
  WssBridge& operator=(const WssBridge&) = delete;

  int port() const { return port_; }
  // "wss://127.0.0.1:PORT/mqtt"
  std::string url() const;
  size_t openLinks() const { return links_.size(); }
  // Drops every client connection (as a broker outage would).
  void dropAll();
  // While set, every new client connection is closed at once, as while the broker is away (a
  // test lets the CMS's own session back onto the broker before the players).
  void setRefusing(bool refusing) { refusing_ = refusing; }

  struct Link;

 private:
  static void onWebsocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* ws, gpointer self);
  void forget(Link* link);

  SoupServer* server_ = nullptr;
  int port_ = 0;
  int brokerPort_ = 0;
  bool refusing_ = false;
  std::set<std::shared_ptr<Link>> links_;
  friend struct Link;
};

}  // namespace lvsim
