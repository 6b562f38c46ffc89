// The door of a small HTTP server (libsoup): connections are counted and bounded before the
// server sees them. At most `total` are open at once and `perClient` from one client address;
// each must deliver its whole request, head and body, within `requestLimit` of opening (or of
// its previous answer), else it is closed. When every place is taken, a connection still
// delivering its request makes room for the newcomer, whatever stage it is at (the oldest of the
// client that holds the most), so clients that open connections and send slowly cannot keep a
// prompt client out; a client at its own bound gives up its own oldest such connection. Timers
// run on core/clock.
#pragma once

#include <memory>
#include <string>

#include "core/clock.hpp"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GSocket GSocket;

namespace lv {

class ConnectionGate {
 public:
  struct Limits {
    int total = 16;
    int perClient = 16;
    Millis requestLimit{10'000};
    unsigned idleSeconds = 10;  // longest silence of a client within a request
  };

  // Listens on address:port (an IP address; port 0: a free one) and hands every admitted
  // connection to `server`, which must outlive the gate. Throws std::runtime_error with the reason.
  ConnectionGate(SoupServer* server, const std::string& address, int port, Limits limits);
  ~ConnectionGate();
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  int port() const { return port_; }
  // Connections admitted and not yet closed.
  int openConnections() const;
  // The socket of the connection a message came on (null when it is gone); not owned.
  GSocket* socketOf(SoupServerMessage* msg) const;

  struct State;  // what the callbacks share (connection_gate.cpp)

 private:
  std::shared_ptr<State> state_;
  int port_ = 0;
};

}  // namespace lv
