#include "platform/reachability.hpp"

#include <gio/gio.h>

#include "core/gio_await.hpp"
#include "core/spread.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {
Task<bool> probeApiHost() {
  GError* e = nullptr;
  GSocketConnectable* addr = g_network_address_parse_uri(apiBaseUrl().c_str(), 443, &e);
  if (!addr) {
    if (e) g_error_free(e);
    co_return false;
  }
  CancelAfter limit(5000);
  GSocketClient* client = g_socket_client_new();
  GAsyncResult* r = co_await GAsync([&](GAsyncReadyCallback cb, gpointer ud) {
    g_socket_client_connect_async(client, addr, limit.get(), cb, ud);
  });
  GSocketConnection* conn = g_socket_client_connect_finish(client, r, &e);
  bool ok = conn != nullptr;
  if (conn) {
    g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
    g_object_unref(conn);
  }
  if (e) g_error_free(e);
  g_object_unref(client);
  g_object_unref(addr);
  co_return ok;
}
}  // namespace

Reachability& Reachability::instance() {
  static Reachability r;
  return r;
}

Task<bool> Reachability::current() {
  if (probe_) co_return co_await probe_();
  co_return co_await probeApiHost();
}

uint64_t Reachability::subscribe(std::function<void(bool)> listener) {
  uint64_t id = nextId_++;
  listeners_[id] = std::move(listener);
  reportedFirst_[id] = false;
  if (!timer_) timer_ = spreadPeriodic(Millis(10000), [this] { tick(); });
  tick();
  return id;
}

void Reachability::unsubscribe(uint64_t id) {
  listeners_.erase(id);
  reportedFirst_.erase(id);
  if (listeners_.empty()) timer_.reset();
}

void Reachability::tick() {
  if (measuring_) return;
  spawn(measureAndReport(), "reachability");
}

Task<void> Reachability::measureAndReport() {
  measuring_ = true;
  bool status = false;
  try {
    status = co_await current();
  } catch (...) {
    status = false;
  }
  measuring_ = false;
  bool changed = !last_ || *last_ != status;
  last_ = status;
  auto copy = listeners_;
  for (auto& [id, fn] : copy) {
    if (!listeners_.count(id)) continue;
    if (changed || !reportedFirst_[id]) {
      reportedFirst_[id] = true;
      fn(status);
    }
  }
}

}  // namespace lv
