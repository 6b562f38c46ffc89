// HTTP client on libsoup 3. TLS verification is always on; the certificate authorities of
// LUMENVIA_CA_FILE are trusted in addition to the system's. Redirects are not followed unless
// the request asks (and an https -> http redirect is never followed).
//
// Time-outs run on Clock::instance():
//   connectMs        from the start until the request headers go out (DNS, TCP, TLS)
//   firstByteMs      from the request headers going out until the response headers arrive
//   betweenChunksMs  longest wait for one block of the body
//   totalMs          the whole exchange, redirects and body included
// Each is off when not set. A time-out gives errorKind timeout and an error text naming it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/task.hpp"

namespace lv {

// The longest body send() holds in memory. The largest the player reads so is a JSON answer of
// the CMS, which it reads only up to the same length; media go to disk (download()).
inline constexpr std::size_t kHeldBodyLimit = 64 * 1024 * 1024;

struct HttpTimeouts {
  std::optional<long long> connectMs;       // until the connection is established
  std::optional<long long> firstByteMs;     // from sending until the response headers arrive
  std::optional<long long> betweenChunksMs; // longest pause between two body chunks
  std::optional<long long> totalMs;         // the whole request, body included
};

struct MultipartField {
  std::string name;
  std::string value;           // text field value, or the file's bytes when filePath is empty
  std::string filename;        // set for a file part
  std::string contentType;     // for a file part
  std::string filePath;        // read from disk when set
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string contentType;  // for body
  std::vector<MultipartField> multipart;  // when non-empty: multipart/form-data body
  HttpTimeouts timeouts;
  bool followRedirects = false;
  int maxRedirects = 5;
  // send(): a body declared longer, or longer once read (decompressed), ends the exchange with
  // errorKind tooLarge and no body.
  std::size_t bodyLimit = kHeldBodyLimit;
};

// truncated: the connection ended before the declared body length had arrived.
enum class HttpErrorKind { none, connect, timeout, tls, redirect, io, tooLarge, cancelled, invalidUrl, truncated };
const char* httpErrorKindName(HttpErrorKind kind);

struct HttpResponse {
  int status = 0;  // 0 when no response arrived (see errorKind / error)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string finalUrl;
  HttpErrorKind errorKind = HttpErrorKind::none;
  std::string error;
  long long bytesReceived = 0;
  // The declared body length; -1 when the response carries none or its body is decompressed
  // on the fly (a Content-Encoding is present).
  long long contentLength = -1;
  bool ok() const { return errorKind == HttpErrorKind::none && status >= 200 && status < 300; }
  bool failed() const { return errorKind != HttpErrorKind::none; }
  std::optional<std::string> header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

// A transport failure as an exception, for callers that pass failures on as errors.
class HttpError : public std::runtime_error {
 public:
  HttpError(HttpErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  HttpErrorKind kind() const { return kind_; }

 private:
  HttpErrorKind kind_;
};

struct DownloadOptions {
  std::string destination;  // the body is streamed here (never held whole in memory)
  std::optional<long long> maxBytes;  // stop with tooLarge beyond this
  // Called per chunk with (bytes so far, total or -1).
  std::function<void(long long, long long)> onProgress;
  // Called per chunk with the data (for hashing while streaming).
  std::function<void(const char*, size_t)> onChunk;
};

// One block of a response body (shares the received buffer, no copy).
class HttpChunk {
 public:
  HttpChunk() = default;
  HttpChunk(std::shared_ptr<const void> owner, const char* data, size_t size)
      : owner_(std::move(owner)), data_(data), size_(size) {}
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::shared_ptr<const void> owner_;
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// A response whose body is read block by block. Destroying it before the end of the body
// aborts the connection.
class HttpBodyStream {
 public:
  struct Impl;
  explicit HttpBodyStream(std::unique_ptr<Impl> impl);
  ~HttpBodyStream();
  HttpBodyStream(const HttpBodyStream&) = delete;
  HttpBodyStream& operator=(const HttpBodyStream&) = delete;

  // Status, headers and final URL (body empty); errorKind is set when the request or a read
  // failed. bytesReceived counts the body read so far.
  const HttpResponse& response() const;
  // The next block of the body: empty at the end of the body or on failure (see response()).
  // Only one read at a time.
  Task<HttpChunk> read(size_t maxBytes = 256 * 1024);
  bool finished() const;  // the whole body was read, or a read failed

 private:
  std::unique_ptr<Impl> impl_;
};

class HttpClient {
 public:
  static HttpClient& instance();
  // Any status is a response; only transport failures and a body past request.bodyLimit set
  // errorKind.
  Task<HttpResponse> send(HttpRequest request);
  // Streams a successful (2xx) body into options.destination; other statuses are returned
  // with their body read into memory (at most 64 KiB kept) and nothing written. A failed
  // download removes what it wrote.
  Task<HttpResponse> download(HttpRequest request, DownloadOptions options);
  // Sends the request and returns once the response headers are in (or the request failed);
  // the caller reads the body. Never returns null.
  Task<std::unique_ptr<HttpBodyStream>> open(HttpRequest request);

  // Drops the session (tests: after LUMENVIA_CA_FILE changed).
  static void resetForTests();
  // Exchanges started and not yet over (a streamed body counts until its stream is gone).
  static size_t exchangesInFlight();
};

}  // namespace lv
