#include "transport/recording_relay.hpp"

#include <stdexcept>

namespace lvtest {

// One direction of one relayed connection: reads from `from`, writes to `to`, optionally
// keeping a copy of the bytes.
struct RecordingRelay::Pipe : std::enable_shared_from_this<RecordingRelay::Pipe> {
  GIOStream* from = nullptr;
  GIOStream* to = nullptr;
  GCancellable* cancel = nullptr;
  std::string* record = nullptr;

  ~Pipe() {
    g_object_unref(from);
    g_object_unref(to);
  }

  void readNext() {
    auto* hold = new std::shared_ptr<Pipe>(shared_from_this());
    g_input_stream_read_bytes_async(
        g_io_stream_get_input_stream(from), 64 * 1024, G_PRIORITY_DEFAULT, cancel,
        [](GObject* src, GAsyncResult* r, gpointer p) {
          std::unique_ptr<std::shared_ptr<Pipe>> self(static_cast<std::shared_ptr<Pipe>*>(p));
          GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), r, nullptr);
          if (!bytes || g_bytes_get_size(bytes) == 0) {
            if (bytes) g_bytes_unref(bytes);
            g_io_stream_close((*self)->to, nullptr, nullptr);
            return;
          }
          gsize n = 0;
          const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
          if ((*self)->record) (*self)->record->append(data, n);
          // Written synchronously: loopback, small test traffic.
          g_output_stream_write_all(g_io_stream_get_output_stream((*self)->to), data, n, nullptr, nullptr, nullptr);
          g_bytes_unref(bytes);
          (*self)->readNext();
        },
        hold);
  }
};

RecordingRelay::RecordingRelay(int brokerPort) : brokerPort_(brokerPort) {
  service_ = g_socket_service_new();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                              G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!ok) throw std::runtime_error("relay cannot listen");
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_signal_connect(service_, "incoming", G_CALLBACK(&RecordingRelay::onIncoming), this);
  g_socket_service_start(service_);
}

RecordingRelay::~RecordingRelay() {
  g_cancellable_cancel(cancel_);
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  g_object_unref(service_);
  for (auto& pipe : pipes_) g_io_stream_close(pipe->from, nullptr, nullptr);
  // Reads still pending finish (cancelled) on later turns of the loop and drop their pipes.
  g_object_unref(cancel_);
}

gboolean RecordingRelay::onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer p) {
  auto* self = static_cast<RecordingRelay*>(p);
  GSocketClient* client = g_socket_client_new();
  GSocketConnection* upstream =
      g_socket_client_connect_to_host(client, "127.0.0.1", static_cast<guint16>(self->brokerPort_), nullptr, nullptr);
  g_object_unref(client);
  if (!upstream) return FALSE;
  auto up = std::make_shared<Pipe>();
  up->from = G_IO_STREAM(g_object_ref(connection));
  up->to = G_IO_STREAM(g_object_ref(upstream));
  up->cancel = self->cancel_;
  up->record = &self->upstreamBytes_;
  auto down = std::make_shared<Pipe>();
  down->from = G_IO_STREAM(upstream);
  down->to = G_IO_STREAM(g_object_ref(connection));
  down->cancel = self->cancel_;
  self->pipes_.push_back(up);
  self->pipes_.push_back(down);
  up->readNext();
  down->readNext();
  return TRUE;
}

std::vector<SentPacket> RecordingRelay::sent() const {
  std::vector<SentPacket> out;
  const std::string& s = upstreamBytes_;
  size_t at = 0;
  auto u8 = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  while (at + 2 <= s.size()) {
    size_t length = 0, shift = 0, header = 1;
    bool complete = false;
    while (at + header < s.size() && header <= 4) {
      length |= size_t(u8(at + header) & 0x7f) << shift;
      shift += 7;
      if (!(u8(at + header++) & 0x80)) {
        complete = true;
        break;
      }
    }
    if (!complete || at + header + length > s.size()) break;
    SentPacket packet;
    packet.type = u8(at) >> 4;
    size_t body = at + header;
    // PUBLISH carries the topic first; SUBSCRIBE a packet identifier, then (MQTT 5) properties
    // whose length is one byte here, then the first filter.
    size_t topicAt = packet.type == 3 ? body : packet.type == 8 ? body + 3 : 0;
    if (topicAt && topicAt + 2 <= body + length) {
      size_t n = (size_t(u8(topicAt)) << 8) | u8(topicAt + 1);
      if (topicAt + 2 + n <= body + length) packet.topic = s.substr(topicAt + 2, n);
    }
    out.push_back(packet);
    at = body + length;
  }
  return out;
}

}  // namespace lvtest
