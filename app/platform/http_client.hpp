// HTTP client on libsoup 3. TLS verification is always on; the certificate authorities of
// LUMENVIA_CA_FILE are trusted in addition to the system's. Redirects are not followed unless
// the request asks (and an https -> http redirect is never followed).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/task.hpp"

namespace lv {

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
};

enum class HttpErrorKind { none, connect, timeout, tls, redirect, io, tooLarge, cancelled, invalidUrl };

struct HttpResponse {
  int status = 0;  // 0 when no response arrived (see errorKind / error)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string finalUrl;
  HttpErrorKind errorKind = HttpErrorKind::none;
  std::string error;
  long long bytesReceived = 0;
  bool ok() const { return errorKind == HttpErrorKind::none && status >= 200 && status < 300; }
  std::optional<std::string> header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

struct DownloadOptions {
  std::string destination;  // the body is streamed here (never held whole in memory)
  std::optional<long long> maxBytes;  // stop with tooLarge beyond this
  // Called per chunk with (bytes so far, total or -1).
  std::function<void(long long, long long)> onProgress;
  // Called per chunk with the data (for hashing while streaming).
  std::function<void(const char*, size_t)> onChunk;
};

class HttpClient {
 public:
  static HttpClient& instance();
  // Any status is a response; only transport failures set errorKind.
  Task<HttpResponse> send(HttpRequest request);
  // Streams a successful (2xx) body into options.destination; other statuses are returned
  // with their body read into memory (bounded) and nothing written.
  Task<HttpResponse> download(HttpRequest request, DownloadOptions options);

  // Drops the session (tests: after LUMENVIA_CA_FILE changed).
  static void resetForTests();
};

}  // namespace lv
