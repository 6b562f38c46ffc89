#include "platform/connection_gate.hpp"

#include <libsoup/soup.h>

#include <map>
#include <stdexcept>

namespace lv {

namespace {

// "<address>:<port>" of a socket address: one connection's name while it is open.
std::string addressText(GSocketAddress* address, std::string* host = nullptr) {
  if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return {};
  auto* inet = G_INET_SOCKET_ADDRESS(address);
  gchar* ip = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
  std::string text = ip ? ip : "";
  g_free(ip);
  if (host) *host = text;
  return text + ":" + std::to_string(g_inet_socket_address_get_port(inet));
}

}  // namespace

struct ConnectionGate::State {
  struct Entry {
    GSocketConnection* connection = nullptr;  // not owned: the entry goes with it
    std::string client;
    uint64_t waitingSince = 0;  // when it began to wait for a request, in the order of events
    bool delivering = false;   // its current request (head or body) has not all arrived yet
    bool closing = false;      // shut down by the gate, not yet gone
    uint64_t round = 0;        // which wait the deadline belongs to
    TimerPtr deadline;
  };

  SoupServer* soup = nullptr;
  GSocketService* service = nullptr;
  Limits limits;
  std::map<std::string, Entry> entries;  // by the client's "<address>:<port>"
  uint64_t events = 0;
  std::weak_ptr<State> self;

  int open() const {
    int n = 0;
    for (const auto& [name, entry] : entries) n += entry.closing ? 0 : 1;
    return n;
  }
  int openFrom(const std::string& client) const {
    int n = 0;
    for (const auto& [name, entry] : entries) n += !entry.closing && entry.client == client ? 1 : 0;
    return n;
  }

  void shut(Entry& entry) {
    if (entry.closing) return;
    entry.closing = true;
    entry.deadline.reset();
    // The server's pending read ends (end of stream) and it lets the connection go.
    g_socket_shutdown(g_socket_connection_get_socket(entry.connection), TRUE, TRUE, nullptr);
  }

  // The connection begins to wait for a request: it has requestLimit to deliver all of it.
  void startWaiting(const std::string& name) {
    auto it = entries.find(name);
    if (it == entries.end() || it->second.closing) return;
    Entry& entry = it->second;
    entry.delivering = true;
    entry.waitingSince = ++events;
    const uint64_t round = ++entry.round;
    entry.deadline = Clock::instance().oneShot(limits.requestLimit, [weak = self, name, round] {
      auto state = weak.lock();
      if (!state) return;
      auto found = state->entries.find(name);
      if (found != state->entries.end() && found->second.round == round) state->shut(found->second);
    });
  }

  // A connection still delivering its request, at whatever stage (no head yet, part of the
  // head, or a body on its way), gives up its place: of that client when one is given, else of
  // the client that holds the most connections; the oldest of them. A prompt client's request
  // is in at once, so it is never the one that has waited longest.
  bool evictOneDelivering(const std::string* client = nullptr) {
    std::map<std::string, int> held;
    if (!client)
      for (const auto& [name, entry] : entries)
        if (!entry.closing) ++held[entry.client];
    Entry* chosen = nullptr;
    int chosenHeld = 0;
    for (auto& [name, entry] : entries) {
      if (entry.closing || !entry.delivering || (client && entry.client != *client)) continue;
      const int count = client ? 0 : held[entry.client];
      if (!chosen || count > chosenHeld || (count == chosenHeld && entry.waitingSince < chosen->waitingSince)) {
        chosen = &entry;
        chosenHeld = count;
      }
    }
    if (!chosen) return false;
    shut(*chosen);
    return true;
  }
};

namespace {

using State = ConnectionGate::State;

struct MessageLink {
  std::weak_ptr<State> state;
  std::string name;
};

std::string nameOf(SoupServerMessage* msg) { return addressText(soup_server_message_get_remote_address(msg)); }

void linkDone(gpointer link, GClosure*) { delete static_cast<MessageLink*>(link); }

void onGotBody(SoupServerMessage*, gpointer data) {
  auto* link = static_cast<MessageLink*>(data);
  if (auto state = link->state.lock()) {
    auto it = state->entries.find(link->name);
    if (it != state->entries.end() && !it->second.closing) {
      it->second.delivering = false;
      it->second.deadline.reset();
    }
  }
}

void onRequestStarted(SoupServer*, SoupServerMessage* msg, gpointer data) {
  auto* state = static_cast<State*>(data);
  const std::string name = nameOf(msg);
  state->startWaiting(name);
  g_signal_connect_data(msg, "got-body", G_CALLBACK(onGotBody), new MessageLink{state->self, name}, linkDone,
                        GConnectFlags(0));
}

void onConnectionGone(gpointer data, GObject* gone) {
  auto* link = static_cast<MessageLink*>(data);
  if (auto state = link->state.lock()) {
    auto it = state->entries.find(link->name);
    if (it != state->entries.end() && G_OBJECT(it->second.connection) == gone) state->entries.erase(it);
  }
  delete link;
}

gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* state = static_cast<State*>(data);
  GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr);
  std::string client;
  const std::string name = addressText(remote, &client);
  const bool admitted = !name.empty() &&
                        (state->openFrom(client) < state->limits.perClient || state->evictOneDelivering(&client)) &&
                        (state->open() < state->limits.total || state->evictOneDelivering());
  if (!admitted) {
    if (remote) g_object_unref(remote);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  // A connection that went without the gate noticing (its name is reused) is forgotten first.
  state->entries.erase(name);
  State::Entry& entry = state->entries[name];
  entry.connection = connection;
  entry.client = client;
  g_object_weak_ref(G_OBJECT(connection), onConnectionGone, new MessageLink{state->self, name});
  g_socket_set_timeout(g_socket_connection_get_socket(connection), state->limits.idleSeconds);
  state->startWaiting(name);
  GSocketAddress* local = g_socket_connection_get_local_address(connection, nullptr);
  if (!soup_server_accept_iostream(state->soup, G_IO_STREAM(connection), local, remote, nullptr))
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  if (local) g_object_unref(local);
  if (remote) g_object_unref(remote);
  return TRUE;
}

}  // namespace

ConnectionGate::ConnectionGate(SoupServer* server, const std::string& address, int port, Limits limits)
    : state_(std::make_shared<State>()) {
  state_->self = state_;
  state_->soup = server;
  state_->limits = limits;
  GInetAddress* ip = g_inet_address_new_from_string(address.c_str());
  if (!ip) throw std::runtime_error("not an IP address: " + address);
  if (port < 0 || port > 65535) {
    g_object_unref(ip);
    throw std::runtime_error("not a port: " + std::to_string(port));
  }
  GSocketAddress* socketAddress = g_inet_socket_address_new(ip, static_cast<guint16>(port));
  g_object_unref(ip);
  state_->service = g_socket_service_new();
  GSocketAddress* effective = nullptr;
  GError* error = nullptr;
  const gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(state_->service), socketAddress,
                                                    G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &effective,
                                                    &error);
  g_object_unref(socketAddress);
  if (!ok) {
    std::string message = error ? error->message : "cannot listen";
    if (error) g_error_free(error);
    g_object_unref(state_->service);
    state_->service = nullptr;
    throw std::runtime_error(message);
  }
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
  g_object_unref(effective);
  g_signal_connect(server, "request-started", G_CALLBACK(onRequestStarted), state_.get());
  g_signal_connect(state_->service, "incoming", G_CALLBACK(onIncoming), state_.get());
  g_socket_service_start(state_->service);
}

ConnectionGate::~ConnectionGate() {
  if (!state_->service) return;
  g_signal_handlers_disconnect_by_data(state_->soup, state_.get());
  g_signal_handlers_disconnect_by_data(state_->service, state_.get());
  g_socket_service_stop(state_->service);
  g_socket_listener_close(G_SOCKET_LISTENER(state_->service));
  g_object_unref(state_->service);
  for (auto& [name, entry] : state_->entries) entry.deadline.reset();
}

int ConnectionGate::openConnections() const { return state_->open(); }

GSocket* ConnectionGate::socketOf(SoupServerMessage* msg) const {
  auto it = state_->entries.find(nameOf(msg));
  return it == state_->entries.end() ? nullptr : g_socket_connection_get_socket(it->second.connection);
}

}  // namespace lv
