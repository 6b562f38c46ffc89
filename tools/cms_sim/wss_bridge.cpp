#include "cms_sim/wss_bridge.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cstring>
#include <deque>
#include <stdexcept>

namespace lvsim {

// One player connection: WebSocket frames in both directions <-> the broker's TCP stream.
struct WssBridge::Link : std::enable_shared_from_this<WssBridge::Link> {
  WssBridge* bridge = nullptr;
  SoupWebsocketConnection* ws = nullptr;
  GSocketConnection* tcp = nullptr;
  GCancellable* cancel = g_cancellable_new();
  std::deque<GBytes*> toBroker;  // frames waiting for the connection or for the previous write
  std::string fromBroker;        // broker bytes not yet forming a whole MQTT packet
  bool writing = false;
  bool closed = false;

  ~Link() {
    for (GBytes* b : toBroker) g_bytes_unref(b);
    if (ws) {
      g_signal_handlers_disconnect_by_data(ws, this);
      g_object_unref(ws);
    }
    if (tcp) g_object_unref(tcp);
    g_object_unref(cancel);
  }

  // A heap copy of a strong reference, handed to GIO as user data.
  std::shared_ptr<Link>* hold() { return new std::shared_ptr<Link>(shared_from_this()); }
  static std::shared_ptr<Link> release(gpointer p) {
    auto* h = static_cast<std::shared_ptr<Link>*>(p);
    std::shared_ptr<Link> out = *h;
    delete h;
    return out;
  }

  void start(int brokerPort) {
    g_signal_connect(ws, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* data, gpointer self) {
                       static_cast<Link*>(self)->shared_from_this()->fromPlayer(data);
                     }),
                     this);
    g_signal_connect(ws, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer self) {
                       // Keep the link alive through close(), which drops the bridge's reference.
                       auto keep = static_cast<Link*>(self)->shared_from_this();
                       keep->close();
                     }),
                     this);
    GSocketClient* client = g_socket_client_new();
    g_socket_client_connect_to_host_async(
        client, "127.0.0.1", static_cast<guint16>(brokerPort), cancel,
        [](GObject* src, GAsyncResult* r, gpointer p) {
          auto self = release(p);
          GError* error = nullptr;
          GSocketConnection* c = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(src), r, &error);
          g_clear_error(&error);
          if (!c) return self->close();
          if (self->closed) {
            g_object_unref(c);
            return;
          }
          g_socket_set_option(g_socket_connection_get_socket(c), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
          self->tcp = c;
          self->readBroker();
          self->writeNext();
        },
        hold());
    g_object_unref(client);
  }

  void fromPlayer(GBytes* data) {
    if (closed) return;
    toBroker.push_back(g_bytes_ref(data));
    writeNext();
  }

  void writeNext() {
    if (closed || writing || !tcp || toBroker.empty()) return;
    GBytes* b = toBroker.front();
    toBroker.pop_front();
    writing = true;
    gsize n = 0;
    const void* d = g_bytes_get_data(b, &n);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(tcp));
    // The bytes stay alive until the write ends: released in the callback.
    auto* ctx = new std::pair<std::shared_ptr<Link>*, GBytes*>(hold(), b);
    g_output_stream_write_all_async(
        out, d, n, G_PRIORITY_DEFAULT, cancel,
        [](GObject* src, GAsyncResult* r, gpointer p) {
          auto* c = static_cast<std::pair<std::shared_ptr<Link>*, GBytes*>*>(p);
          auto self = release(c->first);
          g_bytes_unref(c->second);
          delete c;
          GError* error = nullptr;
          gboolean ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(src), r, nullptr, &error);
          g_clear_error(&error);
          self->writing = false;
          if (!ok) return self->close();
          self->writeNext();
        },
        ctx);
  }

  void readBroker() {
    if (closed) return;
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(tcp));
    g_input_stream_read_bytes_async(
        in, 256 * 1024, G_PRIORITY_DEFAULT, cancel,
        [](GObject* src, GAsyncResult* r, gpointer p) {
          auto self = release(p);
          GError* error = nullptr;
          GBytes* b = g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), r, &error);
          g_clear_error(&error);
          if (!b || g_bytes_get_size(b) == 0 || self->closed) {
            if (b) g_bytes_unref(b);
            return self->close();
          }
          gsize n = 0;
          const char* d = static_cast<const char*>(g_bytes_get_data(b, &n));
          self->fromBroker.append(d, n);
          g_bytes_unref(b);
          self->sendWholePackets();
          self->readBroker();
        },
        hold());
  }

  // Sends each complete MQTT packet of the broker's stream as a WebSocket message of its own.
  // The player's client library takes one MQTT packet per wake-up of its socket wait: further
  // packets inside the same WebSocket message stay in its frame buffer, unseen by that wait,
  // until the socket next has data (a keep-alive answer, up to 30 s later). Packets in messages
  // of their own are each seen, however closely they follow each other.
  void sendWholePackets() {
    size_t at = 0;
    while (fromBroker.size() - at >= 2) {
      size_t length = 0, shift = 0, header = 1;
      bool complete = false;
      while (at + header < fromBroker.size() && header <= 4) {
        auto byte = static_cast<unsigned char>(fromBroker[at + header]);
        length |= size_t(byte & 0x7f) << shift;
        shift += 7;
        ++header;
        if (!(byte & 0x80)) {
          complete = true;
          break;
        }
      }
      if (!complete) {
        if (header > 4) return close();  // not MQTT
        break;
      }
      if (fromBroker.size() - at < header + length) break;
      if (soup_websocket_connection_get_state(ws) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_send_binary(ws, fromBroker.data() + at, header + length);
      at += header + length;
    }
    fromBroker.erase(0, at);
  }

  void close() {
    if (closed) return;
    closed = true;
    g_cancellable_cancel(cancel);
    if (tcp) g_io_stream_close(G_IO_STREAM(tcp), nullptr, nullptr);
    if (ws && soup_websocket_connection_get_state(ws) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(ws, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    if (bridge) bridge->forget(this);
  }
};

WssBridge::WssBridge(const std::string& certFile, const std::string& keyFile, int brokerTcpPort, int port)
    : brokerPort_(brokerTcpPort) {
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_files(certFile.c_str(), keyFile.c_str(), &error);
  if (!cert) {
    std::string why = error ? error->message : "unreadable";
    g_clear_error(&error);
    throw std::runtime_error("WebSocket bridge certificate: " + why);
  }
  server_ = soup_server_new("tls-certificate", cert, nullptr);
  g_object_unref(cert);
  // The broker's https root answers too (reachability probes).
  soup_server_add_handler(
      server_, nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
        const char* text = "MQTT over WebSocket at /mqtt\n";
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, text, strlen(text));
      },
      nullptr, nullptr);
  char* protocols[] = {const_cast<char*>("mqtt"), nullptr};
  soup_server_add_websocket_handler(server_, "/mqtt", nullptr, protocols, &WssBridge::onWebsocket, this, nullptr);
  if (!soup_server_listen_local(server_, static_cast<guint>(port),
                                SoupServerListenOptions(SOUP_SERVER_LISTEN_HTTPS | SOUP_SERVER_LISTEN_IPV4_ONLY),
                                &error)) {
    std::string why = error ? error->message : "listen failed";
    g_clear_error(&error);
    g_object_unref(server_);
    throw std::runtime_error("WebSocket bridge cannot listen: " + why);
  }
  GSList* uris = soup_server_get_uris(server_);
  port_ = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

WssBridge::~WssBridge() {
  auto links = links_;
  for (const auto& l : links) {
    l->bridge = nullptr;
    l->close();
  }
  links_.clear();
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

std::string WssBridge::url() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/mqtt"; }

void WssBridge::onWebsocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* ws, gpointer p) {
  auto* self = static_cast<WssBridge*>(p);
  auto link = std::make_shared<Link>();
  link->bridge = self;
  link->ws = SOUP_WEBSOCKET_CONNECTION(g_object_ref(ws));
  // MQTT messages of several MiB arrive as one frame each.
  soup_websocket_connection_set_max_incoming_payload_size(ws, 0);
  self->links_.insert(link);
  if (self->refusing_)
    link->close();
  else
    link->start(self->brokerPort_);
}

void WssBridge::forget(Link* link) {
  for (auto it = links_.begin(); it != links_.end(); ++it) {
    if (it->get() != link) continue;
    links_.erase(it);
    return;
  }
}

void WssBridge::dropAll() {
  auto links = links_;
  for (const auto& l : links) l->close();
}

}  // namespace lvsim
