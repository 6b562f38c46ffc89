#include "platform/mqtt_socket.hpp"

#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace lv {

struct MqttSocketCatch::State {
  std::string clientId;
  int port = 0;
  std::mutex mutex;
  int fd = -1;  // a duplicate owned here until taken
};

namespace {

// The kernel's TCP states that still carry a connection (its tcp_states.h is not exported).
constexpr unsigned kTcpEstablished = 1;
constexpr unsigned kTcpCloseWait = 8;

// Never destroyed: the library's threads may still trace while the process ends.
std::mutex& registryMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<std::weak_ptr<MqttSocketCatch::State>>& registry() {
  static auto* r = new std::vector<std::weak_ptr<MqttSocketCatch::State>>;
  return *r;
}

int peerPort(int fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return -1;
  if (peer.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
  if (peer.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- the socket

MqttSocket::~MqttSocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<MqttLinkSample> MqttSocket::sample() const {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return std::nullopt;
  if (len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return std::nullopt;
  if (info.tcpi_state != kTcpEstablished && info.tcpi_state != kTcpCloseWait) return std::nullopt;
  int queued = 0;
  if (ioctl(fd_, SIOCOUTQ, &queued) != 0) queued = 0;
  MqttLinkSample s;
  s.received = info.tcpi_bytes_received;
  s.acked = info.tcpi_bytes_acked;
  s.queued = queued > 0 ? static_cast<std::uint64_t>(queued) : 0;
  return s;
}

void MqttSocket::cut() const { ::shutdown(fd_, SHUT_RDWR); }

// ---------------------------------------------------------------- finding it

std::shared_ptr<MqttSocketCatch> MqttSocketCatch::expect(const std::string& clientId, int port) {
  auto state = std::make_shared<State>();
  state->clientId = clientId;
  state->port = port;
  std::lock_guard lock(registryMutex());
  auto& r = registry();
  std::erase_if(r, [](const std::weak_ptr<State>& w) { return w.expired(); });
  r.push_back(state);
  return std::shared_ptr<MqttSocketCatch>(new MqttSocketCatch(state));
}

MqttSocketCatch::~MqttSocketCatch() {
  std::lock_guard lock(registryMutex());  // no trace line is being handled for it any more
  std::lock_guard own(state_->mutex);
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = -1;
}

std::unique_ptr<MqttSocket> MqttSocketCatch::take() {
  std::lock_guard own(state_->mutex);
  if (state_->fd < 0) return nullptr;
  auto socket = std::make_unique<MqttSocket>(state_->fd);
  state_->fd = -1;
  return socket;
}

void noteMqttTraceLine(const char* line) {
  if (!std::strstr(line, " -> CONNECT ")) return;  // every packet is traced: most lines are not ours
  auto found = connectTraceSocket(line);
  if (!found) return;
  auto [fd, clientId] = *found;
  std::lock_guard lock(registryMutex());
  for (auto& weak : registry()) {
    auto state = weak.lock();
    if (!state || state->clientId != clientId || peerPort(fd) != state->port) continue;
    // The library is sending on this socket right now, so the number is still its own.
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    std::lock_guard own(state->mutex);
    if (state->fd >= 0) ::close(state->fd);
    state->fd = copy;
    return;
  }
}

// ---------------------------------------------------------------- text forms

int mqttUriPort(const std::string& uri) {
  auto scheme = uri.find("://");
  std::string name = scheme == std::string::npos ? "" : uri.substr(0, scheme);
  std::string rest = scheme == std::string::npos ? uri : uri.substr(scheme + 3);
  std::string authority = rest.substr(0, rest.find('/'));
  auto colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    int port = std::atoi(authority.c_str() + colon + 1);
    if (port > 0) return port;
  }
  if (name == "wss") return 443;
  if (name == "ws") return 80;
  if (name == "ssl" || name == "mqtts") return 8883;
  return 1883;
}

std::optional<std::pair<int, std::string>> connectTraceSocket(const std::string& line) {
  auto at = line.find(" -> CONNECT ");
  if (at == std::string::npos || at == 0) return std::nullopt;
  auto idStart = line.rfind(' ', at - 1);
  if (idStart == std::string::npos || idStart == 0 || idStart + 1 >= at) return std::nullopt;
  auto fdStart = line.rfind(' ', idStart - 1);
  fdStart = fdStart == std::string::npos ? 0 : fdStart + 1;
  std::string number = line.substr(fdStart, idStart - fdStart);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::make_pair(std::atoi(number.c_str()), line.substr(idStart + 1, at - idStart - 1));
}

}  // namespace lv
