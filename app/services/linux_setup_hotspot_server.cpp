// The setup page's server and the answers to its requests.
//
// Every request is checked before anything else happens: a rate limit per client address, and
// a Host header that names the access point's address (so that no other site can reach the
// page through a name of its own). A connection request must also come from the page itself
// (Origin), carry JSON (which a foreign page cannot post without asking first) and stay within
// 2048 bytes; its body is collected here and never held beyond that size.
#include "services/linux_setup_hotspot_server.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/crypto.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"

namespace lv {

namespace {

constexpr guint kSocketTimeoutSeconds = 10;  // longest wait for the next piece of a request
constexpr const char* kBodyKey = "lumenvia-setup-body";
constexpr const char* kHeadersSeenKey = "lumenvia-setup-headers-seen";
constexpr const char* kAnsweredKey = "lumenvia-setup-answered";

using Response = LinuxSetupHotspot::Response;

Response reply(int status, const json& body) {
  return Response{status, "application/json; charset=utf-8", encodeJson(body), {}};
}

// The script and style of the page run by the nonce of its own response; nothing else runs,
// loads or frames it.
std::string securityPolicy(const std::string& nonce) {
  const std::string inlineOnly = nonce.empty() ? "'none'" : "'nonce-" + nonce + "'";
  return "default-src 'none'; style-src " + inlineOnly + "; script-src " + inlineOnly +
         "; connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
}

std::string nonceText() {
  const std::string bytes = randomBytes(18);
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = encoded;
  g_free(encoded);
  return out;
}

std::string header(const LinuxSetupHotspot::Request& request, const std::string& name) {
  auto it = request.headers.find(name);
  return it == request.headers.end() ? std::string() : it->second;
}

// The host name of a Host header: without its port, and an IPv6 literal without its brackets.
std::string hostName(const std::string& hostHeader) {
  std::string host = trim(hostHeader);
  if (startsWith(host, "[")) {
    size_t end = host.find(']');
    return end == std::string::npos ? host : host.substr(1, end - 1);
  }
  size_t colon = host.find(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

std::string mimeType(const std::string& contentType) {
  return toLower(trim(contentType.substr(0, contentType.find(';'))));
}

struct BodyBuffer {
  std::string bytes;
  bool overflow = false;
};

}  // namespace

// ---------------------------------------------------------------- answers

int64_t LinuxSetupHotspot::nowMs() const {
  return std::chrono::duration_cast<Millis>(clock().time_since_epoch()).count();
}

std::optional<Response> LinuxSetupHotspot::answerHeaders(const Request& request) {
  if (!hotspot) return reply(503, json{{"phase", "closed"}});
  if (!requestLog_.admit(request.client, nowMs()))
    return reply(429, json{{"phase", phase}, {"detail", "Too many requests, wait a minute"}});
  if (!request.headers.count("host") || hostName(header(request, "host")) != hotspot->address)
    return reply(421, json::object());
  if (request.method == "GET" && request.path == "/") {
    const std::string nonce = nonceText();
    return Response{200, "text/html; charset=utf-8", page(*hotspot, nonce), nonce};
  }
  if (request.method == "GET" && request.path == "/status") return reply(200, json{{"phase", phase}, {"detail", detail}});
  if (request.method != "POST" || request.path != "/connect") return reply(404, json::object());

  const std::string origin = header(request, "origin");
  const std::string ownOrigin = "http://" + hotspot->address + ":" + std::to_string(hotspot->port);
  if (request.headers.count("origin") && origin != ownOrigin) return reply(403, json::object());
  // Browsers say where a request comes from; anything but the page itself is turned away.
  const std::string site = header(request, "sec-fetch-site");
  if (!site.empty() && site != "same-origin") return reply(403, json::object());
  if (mimeType(header(request, "content-type")) != "application/json") return reply(403, json::object());
  if (request.declaredLength > static_cast<long long>(kMaxBody)) return reply(413, json::object());
  return std::nullopt;
}

Response LinuxSetupHotspot::answerBody(const Request& request) {
  if (!hotspot) return reply(503, json{{"phase", "closed"}});
  if (!request.body) return reply(413, json::object());
  if (phase == "connecting") return reply(409, json{{"phase", phase}, {"detail", detail}});
  if (!attemptLog_.admit(request.client, nowMs()))
    return reply(429, json{{"phase", phase}, {"detail", "Too many attempts, wait a few minutes and try again."}});
  ++attempts;

  json body;
  try {
    body = decodeJson(*request.body);
  } catch (const std::exception&) {
    return Response{400, "", "", {}};
  }
  std::string ssid;
  std::string password;
  bool passwordReadable = true;
  bool hidden = false;
  if (body.is_object()) {
    if (auto it = body.find("ssid"); it != body.end() && it->is_string()) ssid = it->get<std::string>();
    if (auto it = body.find("password"); it != body.end() && !it->is_null()) {
      if (it->is_string())
        password = it->get<std::string>();
      else
        passwordReadable = false;
    }
    if (auto it = body.find("hidden"); it != body.end() && it->is_boolean()) hidden = it->get<bool>();
  }
  if (!validSsid(ssid)) return reply(400, json{{"phase", phase}, {"detail", "Enter a Wi-Fi name (up to 32 bytes)"}});
  if (!passwordReadable || !validPassword(password))
    return reply(400, json{{"phase", phase},
                           {"detail", "The password must be 8-63 characters (or empty for an open network)"}});
  const std::string connecting = "Connecting to \"" + ssid + "\"\u2026";
  spawn(connect(ssid, password, hidden), "LinuxSetupHotspot::connect");
  return reply(202, json{{"phase", "connecting"}, {"detail", connecting}});
}

LinuxSetupHotspot::Response LinuxSetupHotspot::handle(const Request& request) {
  if (auto early = answerHeaders(request)) return *early;
  return answerBody(request);
}

// ---------------------------------------------------------------- the server

LinuxSetupHotspot::Server::Server(LinuxSetupHotspot& service, const std::string& address, int port)
    : service_(service) {
  server_ = soup_server_new("server-header", nullptr, nullptr);
  // The access point is open to anyone near the screen: one client holding connections must
  // neither use up the player's descriptors nor keep the next phone out.
  const ConnectionGate::Limits limits{.total = kMaxConnections,
                                      .perClient = kConnectionsPerClient,
                                      .requestLimit = kRequestLimit,
                                      .idleSeconds = kSocketTimeoutSeconds};
  try {
    gate_ = std::make_unique<ConnectionGate>(server_, address, port, limits);
  } catch (...) {
    g_object_unref(server_);
    server_ = nullptr;
    throw;
  }
  port_ = gate_->port();
  g_signal_connect(server_, "request-started", G_CALLBACK(&Server::onRequestStarted), this);
  soup_server_add_early_handler(server_, nullptr, &Server::serve, this, nullptr);
  soup_server_add_handler(server_, nullptr, &Server::serve, this, nullptr);
}

LinuxSetupHotspot::Server::~Server() {
  gate_.reset();
  if (!server_) return;
  // Open connections are dropped with the server.
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

void LinuxSetupHotspot::Server::onRequestStarted(SoupServer*, SoupServerMessage* msg, gpointer self) {
  g_object_set_data_full(G_OBJECT(msg), kBodyKey, new BodyBuffer, [](gpointer p) { delete static_cast<BodyBuffer*>(p); });
  g_signal_connect(msg, "got-headers", G_CALLBACK(&Server::onGotHeaders), self);
  g_signal_connect(msg, "got-chunk", G_CALLBACK(&Server::onGotChunk), self);
}

// The body is collected here, at most one byte past the limit; the server keeps none of it.
void LinuxSetupHotspot::Server::onGotHeaders(SoupServerMessage* msg, gpointer) {
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
}

void LinuxSetupHotspot::Server::onGotChunk(SoupServerMessage* msg, GBytes* chunk, gpointer) {
  auto* buffer = static_cast<BodyBuffer*>(g_object_get_data(G_OBJECT(msg), kBodyKey));
  if (!buffer || buffer->overflow) return;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (buffer->bytes.size() + size > kMaxBody) {
    buffer->overflow = true;
    buffer->bytes.clear();
    return;
  }
  buffer->bytes.append(data, size);
}

LinuxSetupHotspot::Request LinuxSetupHotspot::Server::read(SoupServerMessage* msg, const char* path) const {
  Request request;
  request.method = soup_server_message_get_method(msg);
  request.path = path ? path : "";
  const char* client = soup_server_message_get_remote_host(msg);
  request.client = client ? client : "";
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    std::string key = toLower(name);
    if (!request.headers.count(key)) request.headers[key] = value ? value : "";
  }
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    request.declaredLength = static_cast<long long>(soup_message_headers_get_content_length(headers));
  if (auto* buffer = static_cast<BodyBuffer*>(g_object_get_data(G_OBJECT(msg), kBodyKey)); buffer && !buffer->overflow)
    request.body = buffer->bytes;
  return request;
}

void LinuxSetupHotspot::Server::respond(SoupServerMessage* msg, const Response& response) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "X-Frame-Options", "DENY");
  soup_message_headers_replace(headers, "Referrer-Policy", "no-referrer");
  soup_message_headers_replace(headers, "Content-Security-Policy", securityPolicy(response.nonce).c_str());
  soup_message_headers_replace(headers, "Connection", "close");
  soup_server_message_set_status(msg, static_cast<guint>(response.status), nullptr);
  if (!response.contentType.empty())
    soup_server_message_set_response(msg, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                     response.body.size());
}

// Called twice per request: once when its headers are in (the early pass, which answers
// whatever needs no body, so that a refused body is never read) and once when the body is in.
void LinuxSetupHotspot::Server::serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                                      gpointer self) {
  auto* server = static_cast<Server*>(self);
  if (g_object_get_data(G_OBJECT(msg), kAnsweredKey)) return;
  const bool early = !g_object_get_data(G_OBJECT(msg), kHeadersSeenKey);
  Response response;
  try {
    Request request = server->read(msg, path);
    if (early) {
      g_object_set_data(G_OBJECT(msg), kHeadersSeenKey, GINT_TO_POINTER(1));
      std::optional<Response> answer = server->service_.answerHeaders(request);
      if (!answer) return;
      response = std::move(*answer);
    } else {
      response = server->service_.answerBody(request);
    }
  } catch (const std::exception&) {
    response = Response{400, "", "", {}};
  }
  g_object_set_data(G_OBJECT(msg), kAnsweredKey, GINT_TO_POINTER(1));
  respond(msg, response);
}

}  // namespace lv
