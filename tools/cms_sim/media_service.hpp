// Media files of a folder, under "/media/<name>", with behaviours chosen by query parameters
// so that a campaign can carry them in its URLs:
//   status=N          answer status N (404, 500, ...) with a short body instead of the file
//   transfer=chunked  no Content-Length: chunked transfer encoding
//   transfer=eof      no Content-Length: the body ends when the connection closes
//   rate=B            send at about B bytes per second
//   stall_after=B     send B bytes of the body, then nothing more (the connection stays open)
//   delay_ms=N        wait N ms before the response headers
// Redirects: "/redirect/<n>/<path>" answers 302 to "/redirect/<n-1>/<path>" and finally to
// "/<path>" (query kept); "/redirect-http/<path>" answers 302 to the plain-HTTP listener.
#pragma once

#include <glib.h>

#include <map>
#include <memory>
#include <string>

#include "cms_sim/exchange.hpp"
#include "cms_sim/glib_loop.hpp"

namespace lvsim {

class MediaService {
 public:
  explicit MediaService(std::string mediaDir);
  ~MediaService();

  // Handles "/media/...", "/redirect/..." and "/redirect-http/..."; false for other paths.
  bool handle(const ExchangePtr& ex, int httpPort);
  const std::string& dir() const { return dir_; }
  // Writes a file into the media folder (tests).
  void addFile(const std::string& name, const std::string& bytes);
  // Requests for a media name ("clip.mp4") whose body was sent completely.
  int completedDownloads(const std::string& name) const;

 private:
  struct Stream;
  void serveFile(const ExchangePtr& ex, const std::string& name);
  void startBody(const ExchangePtr& ex, const std::string& name, GBytes* bytes);
  void pump(const std::shared_ptr<Stream>& s);

  std::string dir_;
  TimerSet timers_;
  std::map<std::string, int> completed_;
};

}  // namespace lvsim
