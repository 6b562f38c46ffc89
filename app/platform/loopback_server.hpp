// An HTTP server for programs on this device, bound to 127.0.0.1 only (libsoup). It keeps at
// most kMaxConnections connections at once, closes connections that stay silent for 10 seconds
// or take longer than kRequestLimit to deliver a whole request, body included (when all places
// are taken, the oldest connection still delivering a request makes room, whatever stage it is
// at), and judges every request on its head before any of its body is read: a request that the
// screen refuses is answered at once and its body is never read, so a large upload costs the
// player neither memory nor time.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lv {

struct HttpRequestHead {
  std::string method;
  std::string path;                            // the path part of the request target
  std::map<std::string, std::string> headers;  // names in lower case; repeated ones joined by ", "
  std::optional<long long> contentLength;      // none without a Content-Length
  bool chunked = false;                        // the body comes in chunks of unknown total
  int port = 0;                                // the port the request came to

  // The header's value, or none when the request has no such header.
  std::optional<std::string> header(const std::string& lowerCaseName) const;
};

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
};

class LoopbackServer {
 public:
  static constexpr int kMaxConnections = 16;
  static constexpr unsigned kIdleSeconds = 10;
  static constexpr std::chrono::milliseconds kRequestLimit{10'000};
  static constexpr long long kMaxDiscardedBytes = 1 << 20;  // read after an early answer, at most

  // Called with the head of every request: a reply refuses the request there and then.
  using Screen = std::function<std::optional<HttpReply>(const HttpRequestHead& head)>;
  // Called once an admitted request (and its body, which is dropped) has been read.
  using Handler = std::function<HttpReply(const HttpRequestHead& head)>;

  // Listens on 127.0.0.1:port (0: a free port); throws std::runtime_error with the reason.
  LoopbackServer(int port, Screen screen, Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  int openConnections() const;

  struct State;  // what the server's callbacks share (loopback_server.cpp)

 private:
  std::shared_ptr<State> state_;
  int port_ = 0;
};

}  // namespace lv
