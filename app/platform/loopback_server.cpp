#include "platform/loopback_server.hpp"

#include <libsoup/soup.h>

#include <map>
#include <stdexcept>

#include "core/clock.hpp"  // runGuarded
#include "core/text.hpp"
#include "platform/connection_gate.hpp"

namespace lv {

std::optional<std::string> HttpRequestHead::header(const std::string& lowerCaseName) const {
  auto it = headers.find(lowerCaseName);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

struct LoopbackServer::State {
  SoupServer* soup = nullptr;
  std::unique_ptr<ConnectionGate> gate;
  Screen screen;
  Handler handler;
  int port = 0;
  std::weak_ptr<State> self;
};

namespace {

using ServerState = LoopbackServer::State;

HttpRequestHead headOf(SoupServerMessage* msg, int port) {
  HttpRequestHead head;
  head.method = soup_server_message_get_method(msg) ? soup_server_message_get_method(msg) : "";
  GUri* uri = soup_server_message_get_uri(msg);
  head.path = uri && g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  head.port = port;
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    std::string key = toLower(name);
    auto it = head.headers.find(key);
    if (it == head.headers.end())
      head.headers.emplace(key, value ? value : "");
    else
      it->second += std::string(", ") + (value ? value : "");
  }
  switch (soup_message_headers_get_encoding(headers)) {
    case SOUP_ENCODING_CONTENT_LENGTH: head.contentLength = soup_message_headers_get_content_length(headers); break;
    case SOUP_ENCODING_CHUNKED: head.chunked = true; break;
    default: break;
  }
  return head;
}

// An answer given at the head of a request, on the connection taken over from the server: the
// reply, then the end of sending; what the client still sends is read and dropped (at most
// kMaxDiscardedBytes, until it stops or the idle time-out), so the client sees the reply
// rather than a reset connection.
struct EarlyAnswer {
  GIOStream* stream;
  GSocket* socket;
  std::string text;
  long long discarded = 0;
  char buffer[16 * 1024];

  static void start(ServerState& state, SoupServerMessage* msg, const HttpReply& reply) {
    GSocket* socket = state.gate->socketOf(msg);
    if (socket) g_object_ref(socket);
    GIOStream* stream = soup_server_message_steal_connection(msg);
    if (!stream) {
      if (socket) g_object_unref(socket);
      return;
    }
    auto* answer = new EarlyAnswer{stream, socket, {}, 0, {}};
    const char* phrase = soup_status_get_phrase(static_cast<guint>(reply.status));
    answer->text = "HTTP/1.1 " + std::to_string(reply.status) + " " + (phrase ? phrase : "") +
                   "\r\nContent-Type: " + reply.contentType + "\r\nContent-Length: " +
                   std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    g_output_stream_write_all_async(g_io_stream_get_output_stream(stream), answer->text.data(), answer->text.size(),
                                    G_PRIORITY_DEFAULT, nullptr, written, answer);
  }

  static void written(GObject* source, GAsyncResult* result, gpointer data) {
    auto* answer = static_cast<EarlyAnswer*>(data);
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr)) return answer->finish();
    if (answer->socket) g_socket_shutdown(answer->socket, FALSE, TRUE, nullptr);
    answer->readMore();
  }

  void readMore() {
    g_input_stream_read_async(g_io_stream_get_input_stream(stream), buffer, sizeof buffer, G_PRIORITY_DEFAULT, nullptr,
                              dropped, this);
  }

  static void dropped(GObject* source, GAsyncResult* result, gpointer data) {
    auto* answer = static_cast<EarlyAnswer*>(data);
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (n <= 0) return answer->finish();
    answer->discarded += n;
    if (answer->discarded > LoopbackServer::kMaxDiscardedBytes) return answer->finish();
    answer->readMore();
  }

  void finish() {
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (socket) g_object_unref(socket);
    delete this;
  }
};

void onGotHeaders(SoupServerMessage* msg, gpointer data) {
  std::shared_ptr<ServerState> state = static_cast<std::weak_ptr<ServerState>*>(data)->lock();
  if (!state) return;
  std::optional<HttpReply> refusal;
  HttpRequestHead head = headOf(msg, state->port);
  runGuarded([&] { refusal = state->screen(head); }, "loopback request screen");
  if (refusal) {
    EarlyAnswer::start(*state, msg, *refusal);
    return;
  }
  // An admitted body is small (the screen saw its length) and is dropped unread by the handler.
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
}

void onLoopbackRequestStarted(SoupServer*, SoupServerMessage* msg, gpointer data) {
  auto* state = static_cast<ServerState*>(data);
  g_signal_connect_data(msg, "got-headers", G_CALLBACK(onGotHeaders), new std::weak_ptr<ServerState>(state->self),
                        [](gpointer weak, GClosure*) { delete static_cast<std::weak_ptr<ServerState>*>(weak); },
                        GConnectFlags(0));
}

void onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  auto* state = static_cast<ServerState*>(data);
  HttpReply reply{500, "text/plain", ""};
  HttpRequestHead head = headOf(msg, state->port);
  runGuarded([&] { reply = state->handler(head); }, "loopback request");
  soup_server_message_set_status(msg, static_cast<guint>(reply.status), nullptr);
  soup_server_message_set_response(msg, reply.contentType.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                   reply.body.size());
}

}  // namespace

LoopbackServer::LoopbackServer(int port, Screen screen, Handler handler) : state_(std::make_shared<ServerState>()) {
  state_->self = state_;
  state_->screen = std::move(screen);
  state_->handler = std::move(handler);
  state_->soup = soup_server_new("server-header", nullptr, nullptr);
  // Every local program comes from 127.0.0.1, so no client can be told from another by its
  // address: the room for a prompt caller comes from the request deadline and from
  // connections still delivering their requests giving up their places.
  const ConnectionGate::Limits limits{
      .total = kMaxConnections, .perClient = kMaxConnections, .requestLimit = kRequestLimit, .idleSeconds = kIdleSeconds};
  try {
    state_->gate = std::make_unique<ConnectionGate>(state_->soup, "127.0.0.1", port, limits);
  } catch (...) {
    g_object_unref(state_->soup);
    state_->soup = nullptr;
    throw;
  }
  port_ = state_->port = state_->gate->port();
  g_signal_connect(state_->soup, "request-started", G_CALLBACK(onLoopbackRequestStarted), state_.get());
  soup_server_add_handler(state_->soup, nullptr, onRequest, state_.get(), nullptr);
}

LoopbackServer::~LoopbackServer() {
  state_->gate.reset();
  if (state_->soup) {
    g_signal_handlers_disconnect_by_data(state_->soup, state_.get());
    soup_server_disconnect(state_->soup);
    g_object_unref(state_->soup);
  }
}

int LoopbackServer::openConnections() const { return state_->gate ? state_->gate->openConnections() : 0; }

}  // namespace lv
