// A TCP relay on 127.0.0.1 in front of the broker, run on the main loop. It lets a test cut the
// player's socket without a DISCONNECT (the broker then publishes the last will), refuse new
// connections for a while, stand in for a broker that accepts and never answers, or be an HTTP
// proxy that tunnels each connection to the address its CONNECT request names.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace lvtest {

class TcpProxy {
 public:
  enum class Mode {
    forward,  // relay every connection to the target port
    silent,   // accept and never answer
    refuse,   // accept and close at once
    httpConnect,  // read "CONNECT host:port HTTP/1.1", answer 200, then relay to that address
  };

  explicit TcpProxy(int targetPort, Mode mode = Mode::forward);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int port() const { return port_; }
  void setMode(Mode mode) { mode_ = mode; }
  // Closes every open connection abruptly.
  void dropAll();
  int acceptedCount() const { return accepted_; }
  // The "host:port" of each CONNECT request, in order (httpConnect mode).
  const std::vector<std::string>& connectTargets() const { return connectTargets_; }

 private:
  struct Link;
  static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
  static void onUpstream(GObject* source, GAsyncResult* result, gpointer link);
  static void onRequestRead(GObject* source, GAsyncResult* result, gpointer link);
  static void onAnswered(GObject* source, GAsyncResult* result, gpointer link);
  void readRequest(Link* link);
  static void fail(Link* link);
  static void onSpliced(GObject* source, GAsyncResult* result, gpointer link);
  void forget(Link* link);

  int targetPort_;
  Mode mode_;
  int port_ = 0;
  int accepted_ = 0;
  GSocketService* service_ = nullptr;
  std::vector<Link*> links_;
  std::vector<std::string> connectTargets_;
};

}  // namespace lvtest
