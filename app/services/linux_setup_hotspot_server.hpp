// The HTTP server of the setup page, on the access point's address (kept out of the service's
// header so that its users need not see libsoup).
#pragma once

#include <libsoup/soup.h>

#include <memory>

#include "platform/connection_gate.hpp"

#include "services/linux_setup_hotspot.hpp"

namespace lv {

struct LinuxSetupHotspot::Server {
  // Listens on address:port (address must be an IP address); fails with the reason.
  Server(LinuxSetupHotspot& service, const std::string& address, int port);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  int port() const { return port_; }

 private:
  static void onRequestStarted(SoupServer*, SoupServerMessage* msg, gpointer self);
  static void onGotHeaders(SoupServerMessage* msg, gpointer self);
  static void onGotChunk(SoupServerMessage* msg, GBytes* chunk, gpointer self);
  static void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  Request read(SoupServerMessage* msg, const char* path) const;
  static void respond(SoupServerMessage* msg, const Response& response);

  LinuxSetupHotspot& service_;
  SoupServer* server_ = nullptr;
  std::unique_ptr<ConnectionGate> gate_;
  int port_ = 0;
};

}  // namespace lv
