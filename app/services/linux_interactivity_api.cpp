// The local trigger API: programs on the device fire interactivity items by name over HTTP on
// the loopback interface.
//   127.0.0.1:1999  POST /v1/interactivity/<name, URI-component encoded>, no body, header
//                   "authorization: Bearer <token>"; the token is kept in
//                   "<state folder>/control/api-token" (created once, readable only by the user)
//   127.0.0.1:5544  GET or POST /trigger/<name...>, no token; the name is matched by pattern
// Both take calls from programs of this device only (see fromThisDevice) and decide on a
// request's head, before its body is read.
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include "core/crypto.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_interactivity_api.hpp"
#include "utils/debug_log.hpp"

namespace lv {

using namespace std::chrono_literals;

namespace {
constexpr const char* kApiPrefix = "/v1/interactivity/";

std::string controlDir() { return joinPath(Paths::get().stateDir, "control"); }
std::string tokenFile() { return joinPath(controlDir(), "api-token"); }

std::string newToken() {
  const std::string bytes = randomBytes(32);
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string token = encoded;
  g_free(encoded);
  for (char& c : token) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return token;
}

// A token as newToken makes it: 43 characters of the URL-safe base64 alphabet and one "=".
bool isToken(const std::string& text) {
  constexpr std::size_t kTokenLength = 44;
  if (text.size() != kTokenLength || text.back() != '=') return false;
  return std::all_of(text.begin(), text.end() - 1,
                     [](char c) { return g_ascii_isalnum(c) || c == '-' || c == '_'; });
}

// The token file's first bytes, no more than a token and its blanks can take: whatever else a
// damaged or planted file holds is never read.
std::optional<std::string> readTokenFile(const std::string& path) {
  constexpr std::size_t kMostBytesRead = 4096;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string text(kMostBytesRead, '\0');
  const std::size_t read = std::fread(text.data(), 1, text.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  text.resize(read);
  return text;
}

Task<void> runChmod(std::string mode, std::string path) {
  ProcessRequest request;
  request.argv = {"chmod", mode, path};
  request.timeout = 10s;
  ProcessResult result = co_await ProcessRunner::instance().run(std::move(request));
  if (!result.started) throw std::runtime_error("chmod: " + result.error);
}

HttpReply jsonReply(int status, const json& body) { return {status, "application/json; charset=utf-8", encodeJson(body)}; }

// Whether an address names a page of this device: http or https on 127.0.0.1, localhost or ::1.
bool loopbackAddress(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  const std::string scheme = toLower(g_uri_get_scheme(uri));
  const std::string host = g_uri_get_host(uri) ? toLower(g_uri_get_host(uri)) : "";
  g_uri_unref(uri);
  return (scheme == "http" || scheme == "https") && (host == "127.0.0.1" || host == "localhost" || host == "::1");
}

// Only programs on this device may call: a Host header names this server by its loopback
// address, with this server's port or none (a page on another site that renamed itself to
// 127.0.0.1 still sends its own host name; a request without Host comes from a plain program,
// never from a browser), and a browser's word on the calling page, when it gives one, names a
// page of this device: its Origin, else its Referer, else at least no "cross-site" in
// Sec-Fetch-Site.
bool fromThisDevice(const HttpRequestHead& head) {
  const std::string port = ":" + std::to_string(head.port);
  if (auto named = head.header("host")) {
    std::string host = toLower(trim(*named));
    if (endsWith(host, port)) host.erase(host.size() - port.size());
    if (host != "127.0.0.1" && host != "localhost") return false;
  }
  if (auto origin = head.header("origin")) return loopbackAddress(*origin);
  if (auto referer = head.header("referer")) return loopbackAddress(*referer);
  return toLower(head.header("sec-fetch-site").value_or("")) != "cross-site";
}

bool bodyOver(const HttpRequestHead& head, long long limit) {
  return head.chunked || head.contentLength.value_or(0) > limit;
}

std::string unescaped(const std::string& text) {
  gchar* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  std::string out = decoded ? decoded : text;
  g_free(decoded);
  return out;
}
}  // namespace

Task<void> LinuxInteractivity::prepareToken() {
  const std::string dir = controlDir();
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + dir);
  co_await runChmod("700", dir);
  const std::string file = tokenFile();
  std::string token;
  if (fileExists(file)) {
    auto text = readTokenFile(file);
    if (!text) throw std::runtime_error("cannot read " + file);
    token = trim(*text);
  }
  // A missing or empty file gets a new token: an empty one would let no caller in, or every one.
  // So does a file that holds no token (cut short, overwritten): no caller could send it, and
  // bytes that are not a token may not even travel in a header.
  if (!isToken(token)) token = newToken();
  GError* error = nullptr;
  // Written readable by the user alone from the start; the chmod below repairs an older file.
  if (!g_file_set_contents_full(file.c_str(), token.data(), static_cast<gssize>(token.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    std::string message = error ? error->message : "cannot write " + file;
    if (error) g_error_free(error);
    throw std::runtime_error(message);
  }
  co_await runChmod("600", file);
  apiToken_ = token;
}

Task<void> LinuxInteractivity::_startLocalApi() {
  if (!servers_) servers_ = std::make_unique<Servers>();
  co_await _bindApi();
  co_await _startCompatApi();
  if (servers_->api && servers_->compat) co_return;
  servers_->bindRetry = Clock::instance().periodic(Servers::kBindRetry, [this] {
    if (!servers_->binding) spawn(_retryUnboundPorts(), "local trigger API bind");
  });
}

Task<void> LinuxInteractivity::_bindApi() {
  try {
    co_await prepareToken();
    servers_->api = std::make_unique<LoopbackServer>(
        apiPort, [this](const HttpRequestHead& head) { return screenApi(head); },
        [this](const HttpRequestHead& head) { return serveApi(head); });
    listeningApiPort_ = servers_->api->port();
  } catch (const std::exception& e) {
    _sayUnavailableOnce(servers_->apiUnavailableSaid, std::string("Local trigger API unavailable: ") + e.what());
  }
}

Task<void> LinuxInteractivity::_startCompatApi() {
  try {
    servers_->compat = std::make_unique<LoopbackServer>(
        compatPort, [this](const HttpRequestHead& head) { return screenCompat(head); },
        [this](const HttpRequestHead& head) { return serveCompat(head); });
    listeningCompatPort_ = servers_->compat->port();
  } catch (const std::exception& e) {
    _sayUnavailableOnce(servers_->compatUnavailableSaid,
                        "Local trigger API on port " + std::to_string(compatPort) + " unavailable: " + e.what());
  }
  co_return;
}

Task<void> LinuxInteractivity::_retryUnboundPorts() {
  servers_->binding = true;
  if (!servers_->api) co_await _bindApi();
  if (!servers_->compat) co_await _startCompatApi();
  servers_->binding = false;
  if (servers_->api && servers_->compat) servers_->bindRetry.reset();
}

// A program that depends on the triggers learns why they fail from the console and the debug
// log as well as from the diagnostics; a port retried every 30 s says so only once.
void LinuxInteractivity::_sayUnavailableOnce(bool& said, const std::string& message) const {
  if (said) return;
  said = true;
  log(message, "warning");
  std::cout << message << std::endl;
  (void)debugLog("LinuxInteractivity", message);
}

// ---------------------------------------------------------------- port 1999

// Decided on the request's head, before any body is read: the method, the caller, the size of
// the body and the token (compared in constant time).
std::optional<HttpReply> LinuxInteractivity::screenApi(const HttpRequestHead& head) const {
  const json refused = {{"success", false}};
  if (head.method != "POST" || !fromThisDevice(head)) return jsonReply(403, refused);
  if (bodyOver(head, Servers::kSmallBody)) return jsonReply(413, refused);
  const std::string authorization = head.header("authorization").value_or("");
  if (apiToken_.empty() || !sameSecret(authorization, "Bearer " + apiToken_)) return jsonReply(403, refused);
  if (bodyOver(head, 0)) return jsonReply(403, refused);
  return std::nullopt;
}

HttpReply LinuxInteractivity::serveApi(const HttpRequestHead& head) {
  int status = 404;
  // Both sides are compared with their percent escapes decoded.
  const std::string requested = unescaped(head.path);
  if (startsWith(requested, kApiPrefix) && requested.size() - std::strlen(kApiPrefix) <= kMaxTriggerName) {
    const std::vector<TriggerItemPtr> items = items_;
    for (const auto& item : items) {
      auto names = item->find("local_api");
      if (names == item->end() || !names->is_array()) continue;
      bool named = false;
      for (const auto& name : *names)
        if (unescaped(kApiPrefix + encodeUriComponent(textForm(name))) == requested) named = true;
      if (!named) continue;
      auto id = item->find("id");
      if (activate(id != item->end() && id->is_string() ? id->get<std::string>() : "", kLocalApiSource)) status = 200;
      break;
    }
  }
  return jsonReply(status, {{"success", status == 200}});
}

// ---------------------------------------------------------------- port 5544

std::optional<HttpReply> LinuxInteractivity::screenCompat(const HttpRequestHead& head) const {
  const json none = {{"success", false}, {"fired", 0}};
  if (head.method != "GET" && head.method != "POST") return jsonReply(404, none);
  if (!fromThisDevice(head)) return jsonReply(403, none);
  if (bodyOver(head, Servers::kSmallBody)) return jsonReply(413, none);
  return std::nullopt;
}

HttpReply LinuxInteractivity::serveCompat(const HttpRequestHead& head) {
  int fired = 0;
  std::string whole = head.path;
  if (startsWith(whole, "/")) whole.erase(0, 1);
  const std::vector<std::string> segments = splitText(whole, '/');
  if (segments.size() >= 2 && segments[0] == "trigger") {
    std::string name;
    for (size_t i = 1; i < segments.size(); ++i) name += (i > 1 ? "/" : "") + unescaped(segments[i]);
    fired = triggerLocalApi(name);
  }
  return jsonReply(fired > 0 ? 200 : 404, {{"success", fired > 0}, {"fired", fired}});
}

}  // namespace lv
