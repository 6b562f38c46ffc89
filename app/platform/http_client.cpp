#include "platform/http_client.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/gio_await.hpp"
#include "core/json.hpp"
#include "core/json_decoding.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/http_request_builder.hpp"
#include "platform/http_session.hpp"

namespace lv {

const char* httpErrorKindName(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::none: return "none";
    case HttpErrorKind::connect: return "connect";
    case HttpErrorKind::timeout: return "timeout";
    case HttpErrorKind::tls: return "tls";
    case HttpErrorKind::redirect: return "redirect";
    case HttpErrorKind::io: return "io";
    case HttpErrorKind::tooLarge: return "tooLarge";
    case HttpErrorKind::cancelled: return "cancelled";
    case HttpErrorKind::invalidUrl: return "invalidUrl";
    case HttpErrorKind::truncated: return "truncated";
  }
  return "unknown";
}

// ---------------------------------------------------------------- one exchange
namespace {
size_t& exchangesOpen() {
  static size_t open = 0;
  return open;
}
}  // namespace

struct HttpBodyStream::Impl {
  Impl() : connectTimer(cancel), firstByteTimer(cancel), chunkTimer(cancel), totalTimer(cancel) {
    ++exchangesOpen();
  }
  ~Impl() {
    releaseMessage(false);
    g_object_unref(cancel);
    --exchangesOpen();
  }

  GCancellable* cancel = g_cancellable_new();
  CancelAfter connectTimer, firstByteTimer, chunkTimer, totalTimer;
  HttpTimeouts timeouts;
  SoupMessage* msg = nullptr;
  GInputStream* in = nullptr;
  gulong wroteHeadersId = 0;
  bool headersSent = false;
  bool atEnd = false;
  bool finished = false;
  HttpResponse response;

  static void onWroteHeaders(SoupMessage*, gpointer p) {
    auto* self = static_cast<Impl*>(p);
    self->headersSent = true;
    self->connectTimer.stop();
    if (self->timeouts.firstByteMs) self->firstByteTimer.restart(*self->timeouts.firstByteMs);
  }

  void attach(SoupMessage* m) {
    msg = m;
    headersSent = false;
    response.status = 0;
    response.headers.clear();
    response.contentLength = -1;
    wroteHeadersId = g_signal_connect(msg, "wrote-headers", G_CALLBACK(&Impl::onWroteHeaders), this);
    if (timeouts.connectMs) connectTimer.restart(*timeouts.connectMs);
  }

  // Lets go of the current message and its body. A body not read to its end is aborted: the
  // close runs with a cancelled cancellable so libsoup drops the connection instead of
  // reading the rest.
  void releaseMessage(bool keepConnection) {
    if (in) {
      if (atEnd || keepConnection) {
        g_input_stream_close(in, nullptr, nullptr);
      } else {
        GCancellable* abort = g_cancellable_new();
        g_cancellable_cancel(abort);
        g_input_stream_close(in, abort, nullptr);
        g_object_unref(abort);
      }
      g_object_unref(in);
      in = nullptr;
    }
    if (msg) {
      if (wroteHeadersId) g_signal_handler_disconnect(msg, wroteHeadersId);
      wroteHeadersId = 0;
      g_object_unref(msg);
      msg = nullptr;
    }
    atEnd = false;
  }

  void stopTimers() {
    connectTimer.stop();
    firstByteTimer.stop();
    chunkTimer.stop();
    totalTimer.stop();
  }

  void fail(HttpErrorKind kind, std::string text) {
    response.errorKind = kind;
    response.error = std::move(text);
    finished = true;
    stopTimers();
    releaseMessage(false);
  }

  // Maps a GError of sending or reading to an error kind and text.
  void failFrom(GError* e, const std::string& fullUrl) {
    const std::string url = urlForReport(fullUrl);
    auto ms = [](const std::optional<long long>& v) { return std::to_string(v.value_or(0)) + " ms"; };
    if (connectTimer.fired()) return fail(HttpErrorKind::timeout, "connection time-out after " + ms(timeouts.connectMs) + ": " + url);
    if (firstByteTimer.fired())
      return fail(HttpErrorKind::timeout, "no response within " + ms(timeouts.firstByteMs) + ": " + url);
    if (chunkTimer.fired())
      return fail(HttpErrorKind::timeout, "no data received for " + ms(timeouts.betweenChunksMs) + ": " + url);
    if (totalTimer.fired()) return fail(HttpErrorKind::timeout, "request time-out after " + ms(timeouts.totalMs) + ": " + url);
    std::string text = e ? e->message : "request failed";
    if (e && e->domain == G_TLS_ERROR) return fail(HttpErrorKind::tls, text);
    if (e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return fail(HttpErrorKind::cancelled, text);
    if (e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT)) return fail(HttpErrorKind::truncated, text);
    if (!headersSent) return fail(HttpErrorKind::connect, text);
    fail(HttpErrorKind::io, text);
  }

  void takeResponseHead() {
    response.status = static_cast<int>(soup_message_get_status(msg));
    response.headers.clear();
    SoupMessageHeaders* h = soup_message_get_response_headers(msg);
    soup_message_headers_foreach(
        h,
        [](const char* name, const char* value, gpointer p) {
          auto& map = *static_cast<std::map<std::string, std::string>*>(p);
          std::string key = toLower(name);
          auto it = map.find(key);
          if (it == map.end())
            map[key] = value;
          else
            it->second += std::string(", ") + value;
        },
        &response.headers);
    response.contentLength = -1;
    auto encoding = response.header("content-encoding");
    bool decoded = encoding && !encoding->empty() && toLower(trim(*encoding)) != "identity";
    if (auto length = response.header("content-length"); length && !decoded) {
      if (auto n = parseStrictInt(*length); n && *n >= 0) response.contentLength = *n;
    }
    GUri* uri = soup_message_get_uri(msg);
    if (uri) {
      char* text = g_uri_to_string(uri);
      response.finalUrl = text;
      g_free(text);
    }
  }
};

namespace {
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

Task<void> sendOne(HttpBodyStream::Impl* x, SoupSession* session) {
  GAsyncResult* r = co_await GAsync([&](GAsyncReadyCallback cb, gpointer ud) {
    soup_session_send_async(session, x->msg, G_PRIORITY_DEFAULT, x->cancel, cb, ud);
  });
  GError* e = nullptr;
  GInputStream* in = soup_session_send_finish(session, r, &e);
  x->connectTimer.stop();
  x->firstByteTimer.stop();
  if (!in) {
    std::string url = x->response.finalUrl;
    x->failFrom(e, url);
    if (e) g_error_free(e);
    co_return;
  }
  x->in = in;
  x->takeResponseHead();
}

// Where a redirect response points, or an error text when it must not be followed.
std::optional<std::string> redirectTarget(const std::string& from, const std::string& location, std::string& error) {
  GError* e = nullptr;
  GUri* base = g_uri_parse(from.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &e);
  if (!base) {
    error = e ? e->message : "bad URL";
    if (e) g_error_free(e);
    return std::nullopt;
  }
  GUri* next = g_uri_parse_relative(base, location.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &e);
  std::string fromScheme = toLower(g_uri_get_scheme(base));
  g_uri_unref(base);
  if (!next) {
    error = "bad redirect location \"" + urlForReport(location) + "\"";
    if (e) g_error_free(e);
    return std::nullopt;
  }
  std::string scheme = toLower(g_uri_get_scheme(next));
  char* text = g_uri_to_string(next);
  std::string target = text;
  g_free(text);
  g_uri_unref(next);
  if (scheme != "http" && scheme != "https") {
    error = "refused redirect to " + urlForReport(target);
    return std::nullopt;
  }
  if (fromScheme == "https" && scheme == "http") {
    error = "refused redirect from https to http: " + urlForReport(target);
    return std::nullopt;
  }
  return target;
}

Task<void> openExchange(HttpBodyStream::Impl* x, HttpRequest req) {
  SoupSession* session = SOUP_SESSION(g_object_ref(sharedSoupSession()));
  x->timeouts = req.timeouts;
  if (req.timeouts.totalMs) x->totalTimer.restart(*req.timeouts.totalMs);
  std::string url = req.url;
  int redirects = 0;
  for (;;) {
    x->response.finalUrl = url;
    std::string error;
    SoupMessage* msg = buildSoupMessage(req, url, error);
    if (!msg) {
      x->fail(error.rfind("cannot read", 0) == 0 ? HttpErrorKind::io : HttpErrorKind::invalidUrl, error);
      break;
    }
    x->attach(msg);
    co_await sendOne(x, session);
    if (x->finished || !req.followRedirects || !isRedirect(x->response.status)) break;
    auto location = x->response.header("location");
    if (!location) break;
    auto target = redirectTarget(url, *location, error);
    if (!target) {
      x->fail(HttpErrorKind::redirect, error);
      break;
    }
    if (++redirects > req.maxRedirects) {
      x->fail(HttpErrorKind::redirect, "too many redirects (more than " + std::to_string(req.maxRedirects) + ")");
      break;
    }
    x->releaseMessage(false);
    int status = x->response.status;
    if (status == 303 && req.method != "HEAD") req.method = "GET";
    if ((status == 301 || status == 302) && req.method == "POST") req.method = "GET";
    if (req.method == "GET" || req.method == "HEAD") {
      req.body.clear();
      req.multipart.clear();
      req.contentType.clear();
    }
    url = *target;
  }
  g_object_unref(session);
}
}  // namespace

// ---------------------------------------------------------------- body stream
HttpBodyStream::HttpBodyStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpBodyStream::~HttpBodyStream() = default;
const HttpResponse& HttpBodyStream::response() const { return impl_->response; }
bool HttpBodyStream::finished() const { return impl_->finished; }

Task<HttpChunk> HttpBodyStream::read(size_t maxBytes) {
  Impl* x = impl_.get();
  if (x->finished || !x->in) {
    x->finished = true;
    co_return HttpChunk();
  }
  if (x->timeouts.betweenChunksMs) x->chunkTimer.restart(*x->timeouts.betweenChunksMs);
  GInputStream* in = x->in;
  GAsyncResult* r = co_await GAsync([&](GAsyncReadyCallback cb, gpointer ud) {
    g_input_stream_read_bytes_async(in, maxBytes, G_PRIORITY_DEFAULT, x->cancel, cb, ud);
  });
  GError* e = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(in, r, &e);
  x->chunkTimer.stop();
  if (!bytes) {
    x->failFrom(e, x->response.finalUrl);
    if (e) g_error_free(e);
    co_return HttpChunk();
  }
  gsize n = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  if (n == 0) {
    g_bytes_unref(bytes);
    x->atEnd = true;
    x->finished = true;
    x->stopTimers();
    x->releaseMessage(true);
    co_return HttpChunk();
  }
  x->response.bytesReceived += static_cast<long long>(n);
  std::shared_ptr<const void> owner(bytes, [](const void* b) { g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(b))); });
  co_return HttpChunk(std::move(owner), data, n);
}

// ---------------------------------------------------------------- client
HttpClient& HttpClient::instance() {
  static HttpClient c;
  return c;
}

void HttpClient::resetForTests() { dropSharedSoupSession(); }

size_t HttpClient::exchangesInFlight() { return exchangesOpen(); }

Task<std::unique_ptr<HttpBodyStream>> HttpClient::open(HttpRequest request) {
  auto impl = std::make_unique<HttpBodyStream::Impl>();
  co_await openExchange(impl.get(), std::move(request));
  co_return std::make_unique<HttpBodyStream>(std::move(impl));
}

namespace {
static_assert(kHeldBodyLimit == kJsonTextLimit, "a JSON answer the player can read is never refused unread");

// The body's length as the sender declares it on the wire (compressed, when it is); none when
// it declares none.
std::optional<long long> declaredWireLength(const HttpResponse& response) {
  auto length = response.header("content-length");
  if (!length) return std::nullopt;
  auto n = parseStrictInt(*length);
  if (!n || *n < 0) return std::nullopt;
  return n;
}

HttpResponse refusedAsTooLarge(HttpResponse response, std::string why) {
  response.body.clear();
  response.errorKind = HttpErrorKind::tooLarge;
  response.error = std::move(why) + ": " + urlForReport(response.finalUrl);
  return response;
}
}  // namespace

Task<HttpResponse> HttpClient::send(HttpRequest request) {
  const std::size_t limit = request.bodyLimit;
  const std::string bound = std::to_string(limit) + " bytes";
  // The answer to a HEAD declares the length of a body it does not carry.
  const bool bodyFollows = request.method != "HEAD";
  std::unique_ptr<HttpBodyStream> stream = co_await open(std::move(request));
  std::string body;
  if (bodyFollows && !stream->finished()) {
    if (auto declared = declaredWireLength(stream->response())) {
      // Refused before any of it is read: leaving the stream drops the connection.
      if (static_cast<unsigned long long>(*declared) > limit)
        co_return refusedAsTooLarge(stream->response(), "answer of " + std::to_string(*declared) +
                                                            " bytes declared, longer than " + bound);
      body.reserve(static_cast<std::size_t>(*declared));
    }
  }
  while (!stream->finished()) {  // a HEAD response ends at once
    HttpChunk chunk = co_await stream->read();
    // The bytes as read, decompressed: a small compressed answer may unpack to any size.
    if (chunk.size() > limit - body.size())
      co_return refusedAsTooLarge(stream->response(), "answer longer than " + bound);
    body.append(chunk.data() ? chunk.data() : "", chunk.size());
  }
  HttpResponse out = stream->response();
  out.body = std::move(body);
  co_return out;
}

namespace {
constexpr size_t kKeptErrorBody = 64 * 1024;

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
}  // namespace

Task<HttpResponse> HttpClient::download(HttpRequest request, DownloadOptions options) {
  std::unique_ptr<HttpBodyStream> stream = co_await open(std::move(request));
  HttpResponse out = stream->response();
  if (out.failed()) co_return out;

  if (out.status < 200 || out.status >= 300) {
    std::string body;
    while (!stream->finished() && body.size() < kKeptErrorBody) {
      HttpChunk chunk = co_await stream->read();
      body.append(chunk.data() ? chunk.data() : "", std::min(chunk.size(), kKeptErrorBody - body.size()));
    }
    out = stream->response();
    out.body = std::move(body);
    co_return out;
  }
  if (options.maxBytes && out.contentLength > *options.maxBytes) {
    out.errorKind = HttpErrorKind::tooLarge;
    out.error = "declared length " + std::to_string(out.contentLength) + " exceeds " + std::to_string(*options.maxBytes);
    co_return out;
  }

  int fd = openFreshFile(options.destination);
  if (fd < 0) {
    out.errorKind = HttpErrorKind::io;
    out.error = "cannot open " + options.destination + ": " + std::strerror(errno);
    co_return out;
  }
  HttpErrorKind kind = HttpErrorKind::none;
  std::string error;
  long long received = 0;
  while (!stream->finished()) {
    HttpChunk chunk = co_await stream->read();
    if (chunk.empty()) break;
    received += static_cast<long long>(chunk.size());
    if (options.maxBytes && received > *options.maxBytes) {
      kind = HttpErrorKind::tooLarge;
      error = "body exceeds " + std::to_string(*options.maxBytes) + " bytes";
      break;
    }
    if (!writeAll(fd, chunk.data(), chunk.size())) {
      kind = HttpErrorKind::io;
      error = "cannot write " + options.destination + ": " + std::strerror(errno);
      break;
    }
    if (options.onChunk) options.onChunk(chunk.data(), chunk.size());
    if (options.onProgress) options.onProgress(received, out.contentLength);
  }
  if (::close(fd) != 0 && kind == HttpErrorKind::none) {
    kind = HttpErrorKind::io;
    error = "cannot write " + options.destination + ": " + std::strerror(errno);
  }
  out = stream->response();
  out.bytesReceived = received;
  if (kind != HttpErrorKind::none) {
    out.errorKind = kind;
    out.error = error;
  }
  if (out.failed()) ::unlink(options.destination.c_str());
  co_return out;
}

}  // namespace lv
