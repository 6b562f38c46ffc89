// A TCP relay on 127.0.0.1 in front of the broker's plain listener that keeps the MQTT packets
// the client sends, in order, so a test can check what reached the broker before what.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

namespace lvtest {

struct SentPacket {
  int type = 0;       // MQTT control packet type: 3 PUBLISH, 8 SUBSCRIBE, ...
  std::string topic;  // PUBLISH: the topic name; SUBSCRIBE: the first topic filter
};

class RecordingRelay {
 public:
  explicit RecordingRelay(int brokerPort);
  ~RecordingRelay();
  RecordingRelay(const RecordingRelay&) = delete;
  RecordingRelay& operator=(const RecordingRelay&) = delete;

  int port() const { return port_; }
  // Every whole packet clients sent so far, in the order the broker received them.
  std::vector<SentPacket> sent() const;

  struct Pipe;

 private:
  static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);

  int brokerPort_;
  int port_ = 0;
  GSocketService* service_ = nullptr;
  GCancellable* cancel_ = g_cancellable_new();
  std::string upstreamBytes_;  // everything clients sent (one client per test)
  std::vector<std::shared_ptr<Pipe>> pipes_;
};

}  // namespace lvtest
