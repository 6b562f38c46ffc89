#include "support/raw_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/temp_home.hpp"

namespace lvtest {

RawReply parseRawReply(const std::string& text) {
  RawReply reply;
  if (text.rfind("HTTP/1.", 0) == 0 && text.size() > 12) reply.status = std::atoi(text.c_str() + 9);
  auto end = text.find("\r\n\r\n");
  if (end != std::string::npos) reply.body = text.substr(end + 4);
  return reply;
}

int connectFrom(const std::string& source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  timeval limit{15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return fd;
}

int connectTo(int port) { return connectFrom("127.0.0.1", port); }

RawReply exchange(int fd, const std::string& request) {
  RawReply reply;
  std::atomic<bool> done{false};
  std::thread client([&] {
    (void)!write(fd, request.data(), request.size());
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    reply = parseRawReply(text);
    done = true;
  });
  runLoopUntil([&] { return done.load(); }, 60000);
  client.join();
  return reply;
}

RawReply roundTripFrom(const std::string& source, int port, const std::string& request) {
  int fd = connectFrom(source, port);
  if (fd < 0) return {};
  RawReply reply = exchange(fd, request);
  close(fd);
  return reply;
}

bool closedByServer(int fd) {
  char byte = 0;
  return runLoopUntil([&] { return recv(fd, &byte, 1, MSG_DONTWAIT) == 0; }, kEventBoundMs);
}

}  // namespace lvtest
