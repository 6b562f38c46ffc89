#include "mqtt/tcp_proxy.hpp"

#include <algorithm>
#include <stdexcept>

namespace lvtest {

struct TcpProxy::Link {
  TcpProxy* owner;
  GSocketConnection* down = nullptr;
  GSocketConnection* up = nullptr;
  GCancellable* cancel = g_cancellable_new();
  bool busy = false;  // an asynchronous step will call back
  std::string request;  // the CONNECT request read so far (httpConnect mode)
  char buffer[1024];
};

namespace {
void closeSocket(GSocketConnection* c) {
  if (c) g_socket_close(g_socket_connection_get_socket(c), nullptr);
}
}  // namespace

TcpProxy::TcpProxy(int targetPort, Mode mode) : targetPort_(targetPort), mode_(mode) {
  service_ = g_socket_service_new();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  GError* e = nullptr;
  gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), any, G_SOCKET_TYPE_STREAM,
                                              G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &e);
  g_object_unref(any);
  g_object_unref(loopback);
  if (!ok) {
    std::string why = e ? e->message : "listen failed";
    g_clear_error(&e);
    throw std::runtime_error(why);
  }
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_signal_connect(service_, "incoming", G_CALLBACK(&TcpProxy::onIncoming), this);
  g_socket_service_start(service_);
}

TcpProxy::~TcpProxy() {
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  dropAll();
  gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (!links_.empty() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
  for (Link* l : links_) l->owner = nullptr;  // finished by their callbacks, if ever
  g_signal_handlers_disconnect_by_data(service_, this);
  g_object_unref(service_);
}

gboolean TcpProxy::onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
  auto* proxy = static_cast<TcpProxy*>(self);
  ++proxy->accepted_;
  if (proxy->mode_ == Mode::refuse) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  auto* link = new Link{proxy};
  link->down = G_SOCKET_CONNECTION(g_object_ref(connection));
  proxy->links_.push_back(link);
  if (proxy->mode_ == Mode::silent) return TRUE;
  link->busy = true;
  if (proxy->mode_ == Mode::httpConnect) {
    proxy->readRequest(link);
    return TRUE;
  }
  GSocketClient* client = g_socket_client_new();
  g_socket_client_connect_to_host_async(client, "127.0.0.1", static_cast<guint16>(proxy->targetPort_), link->cancel,
                                        &TcpProxy::onUpstream, link);
  g_object_unref(client);
  return TRUE;
}

void TcpProxy::readRequest(Link* link) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(link->down));
  g_input_stream_read_async(in, link->buffer, sizeof link->buffer, G_PRIORITY_DEFAULT, link->cancel,
                            &TcpProxy::onRequestRead, link);
}

void TcpProxy::fail(Link* link) {
  closeSocket(link->down);
  closeSocket(link->up);
  if (link->owner) link->owner->forget(link);
}

// The client sends nothing past its request before the answer, so the request ends the read.
void TcpProxy::onRequestRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* link = static_cast<Link*>(data);
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  if (n <= 0 || !link->owner || g_cancellable_is_cancelled(link->cancel)) return fail(link);
  link->request.append(link->buffer, static_cast<size_t>(n));
  if (link->request.find("\r\n\r\n") == std::string::npos) {
    if (link->request.size() > 16384) return fail(link);
    return link->owner->readRequest(link);
  }
  const std::string verb = "CONNECT ";
  size_t end = link->request.find(' ', verb.size());
  if (link->request.rfind(verb, 0) != 0 || end == std::string::npos) return fail(link);
  std::string target = link->request.substr(verb.size(), end - verb.size());
  link->owner->connectTargets_.push_back(target);
  GSocketClient* client = g_socket_client_new();
  g_socket_client_connect_to_host_async(client, target.c_str(), 0, link->cancel, &TcpProxy::onUpstream, link);
  g_object_unref(client);
}

void TcpProxy::onUpstream(GObject* source, GAsyncResult* result, gpointer data) {
  auto* link = static_cast<Link*>(data);
  link->up = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, nullptr);
  if (!link->up || g_cancellable_is_cancelled(link->cancel)) return fail(link);
  if (!link->request.empty()) {
    static const char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(link->down));
    g_output_stream_write_all_async(out, kEstablished, sizeof kEstablished - 1, G_PRIORITY_DEFAULT, link->cancel,
                                    &TcpProxy::onAnswered, link);
    return;
  }
  onAnswered(nullptr, nullptr, link);
}

void TcpProxy::onAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* link = static_cast<Link*>(data);
  if (source && !g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr)) return fail(link);
  if (g_cancellable_is_cancelled(link->cancel)) return fail(link);
  g_io_stream_splice_async(G_IO_STREAM(link->down), G_IO_STREAM(link->up),
                           static_cast<GIOStreamSpliceFlags>(G_IO_STREAM_SPLICE_CLOSE_STREAM1 |
                                                             G_IO_STREAM_SPLICE_CLOSE_STREAM2),
                           G_PRIORITY_DEFAULT, link->cancel, &TcpProxy::onSpliced, link);
}

void TcpProxy::onSpliced(GObject*, GAsyncResult* result, gpointer data) {
  auto* link = static_cast<Link*>(data);
  g_io_stream_splice_finish(result, nullptr);
  closeSocket(link->down);
  closeSocket(link->up);
  if (link->owner) link->owner->forget(link);
}

void TcpProxy::forget(Link* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (link->down) g_object_unref(link->down);
  if (link->up) g_object_unref(link->up);
  g_object_unref(link->cancel);
  delete link;
}

void TcpProxy::dropAll() {
  auto links = links_;
  for (Link* link : links) {
    closeSocket(link->down);
    closeSocket(link->up);
    g_cancellable_cancel(link->cancel);
    if (!link->busy) forget(link);
  }
}

}  // namespace lvtest
