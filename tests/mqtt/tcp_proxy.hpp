// A TCP relay on 127.0.0.1 in front of the broker, run on the main loop. It lets a test cut the
// player's socket without a DISCONNECT (the broker then publishes the last will), refuse new
// connections for a while, or stand in for a broker that accepts and never answers.
#pragma once

#include <gio/gio.h>

#include <vector>

namespace lvtest {

class TcpProxy {
 public:
  enum class Mode {
    forward,  // relay every connection to the target port
    silent,   // accept and never answer
    refuse,   // accept and close at once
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

 private:
  struct Link;
  static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
  static void onUpstream(GObject* source, GAsyncResult* result, gpointer link);
  static void onSpliced(GObject* source, GAsyncResult* result, gpointer link);
  void forget(Link* link);

  int targetPort_;
  Mode mode_;
  int port_ = 0;
  int accepted_ = 0;
  GSocketService* service_ = nullptr;
  std::vector<Link*> links_;
};

}  // namespace lvtest
