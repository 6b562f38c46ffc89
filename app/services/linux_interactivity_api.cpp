// The local trigger API: programs on the device fire interactivity items by name over HTTP on
// the loopback interface.
//   127.0.0.1:1999  POST /v1/interactivity/<name, URI-component encoded>, no body, header
//                   "authorization: Bearer <token>"; the token is kept in
//                   "<state folder>/control/api-token" (created once, readable only by the user)
//   127.0.0.1:5544  GET or POST /trigger/<name...>, no token; the name is matched by pattern
#include <glib/gstdio.h>

#include "core/crypto.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_interactivity_api.hpp"

namespace lv {

using namespace std::chrono_literals;

namespace {
constexpr const char* kApiPrefix = "/v1/interactivity/";
constexpr guint kIdleSeconds = 10;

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

Task<void> runChmod(std::string mode, std::string path) {
  ProcessRequest request;
  request.argv = {"chmod", mode, path};
  request.timeout = 10s;
  ProcessResult result = co_await ProcessRunner::instance().run(std::move(request));
  if (!result.started) throw std::runtime_error("chmod: " + result.error);
}

void replyJson(SoupServerMessage* msg, int status, const json& body) {
  const std::string text = body.dump();
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "application/json; charset=utf-8", SOUP_MEMORY_COPY, text.data(),
                                   text.size());
}

// Connections that stay silent for 10 seconds are closed.
void limitIdleTime(SoupServer*, SoupServerMessage* msg, gpointer) {
  if (GSocket* socket = soup_server_message_get_socket(msg)) g_socket_set_timeout(socket, kIdleSeconds);
}

// A server bound to 127.0.0.1:port; the port it got is written to boundPort.
SoupServer* listenLoopback(int port, SoupServerCallback handler, gpointer data, int& boundPort) {
  SoupServer* server = soup_server_new("server-header", nullptr, nullptr);
  g_signal_connect(server, "request-started", G_CALLBACK(limitIdleTime), nullptr);
  soup_server_add_handler(server, nullptr, handler, data, nullptr);
  GSocketAddress* address = g_inet_socket_address_new_from_string("127.0.0.1", static_cast<guint>(port));
  GError* error = nullptr;
  gboolean ok = soup_server_listen(server, address, SoupServerListenOptions(0), &error);
  g_object_unref(address);
  if (!ok) {
    std::string message = error ? error->message : "cannot listen";
    if (error) g_error_free(error);
    g_object_unref(server);
    throw std::runtime_error(message);
  }
  GSList* uris = soup_server_get_uris(server);
  boundPort = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return server;
}

std::string requestHeader(SoupServerMessage* msg, const char* name) {
  const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  return value ? value : "";
}

std::string unescaped(const std::string& text) {
  gchar* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  std::string out = decoded ? decoded : text;
  g_free(decoded);
  return out;
}

bool hasBody(SoupServerMessage* msg) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  if (soup_message_headers_get_content_length(headers) > 0) return true;
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  return body && body->length > 0;
}
}  // namespace

LinuxInteractivity::Servers::~Servers() {
  for (SoupServer* server : {api, compat})
    if (server) {
      soup_server_disconnect(server);
      g_object_unref(server);
    }
}

std::string encodeUriComponent(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (g_ascii_isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

Task<void> LinuxInteractivity::prepareToken() {
  const std::string dir = controlDir();
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + dir);
  co_await runChmod("700", dir);
  const std::string file = tokenFile();
  std::string token;
  if (fileExists(file)) {
    auto text = readFileText(file);
    if (!text) throw std::runtime_error("cannot read " + file);
    token = trim(*text);
  } else {
    token = newToken();
  }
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
  try {
    co_await prepareToken();
    servers_->api = listenLoopback(apiPort, Servers::serveApi, this, listeningApiPort_);
  } catch (const std::exception& e) {
    log(std::string("Local trigger API unavailable: ") + e.what(), "warning");
  }
  co_await _startCompatApi();
}

Task<void> LinuxInteractivity::_startCompatApi() {
  try {
    servers_->compat = listenLoopback(compatPort, Servers::serveCompat, this, listeningCompatPort_);
  } catch (const std::exception& e) {
    log("Local trigger API on port " + std::to_string(compatPort) + " unavailable: " + e.what(), "warning");
  }
  co_return;
}

void LinuxInteractivity::Servers::serveApi(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                                           gpointer p) {
  auto* self = static_cast<LinuxInteractivity*>(p);
  int status = 403;
  const bool authorised = g_strcmp0(soup_server_message_get_method(msg), "POST") == 0 && !hasBody(msg) &&
                          !self->apiToken_.empty() &&
                          requestHeader(msg, "authorization") == "Bearer " + self->apiToken_;
  if (authorised) {
    status = 404;
    // The server hands the path over with its percent escapes decoded: both sides are compared
    // decoded.
    const std::string requested = unescaped(path ? path : "");
    const std::vector<TriggerItemPtr> items = self->items_;
    for (const auto& item : items) {
      auto names = item->find("local_api");
      if (names == item->end() || !names->is_array()) continue;
      bool named = false;
      for (const auto& name : *names)
        if (unescaped(kApiPrefix + encodeUriComponent(textForm(name))) == requested) named = true;
      if (!named) continue;
      auto id = item->find("id");
      if (self->activate(id != item->end() && id->is_string() ? id->get<std::string>() : "", "local_api"))
        status = 200;
      break;
    }
  }
  json body = {{"success", status == 200}};
  replyJson(msg, status, body);
}

void LinuxInteractivity::Servers::serveCompat(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                                     gpointer p) {
  auto* self = static_cast<LinuxInteractivity*>(p);
  int fired = 0;
  const char* method = soup_server_message_get_method(msg);
  if (g_strcmp0(method, "GET") == 0 || g_strcmp0(method, "POST") == 0) {
    std::string whole = path ? path : "";
    if (startsWith(whole, "/")) whole.erase(0, 1);
    const std::vector<std::string> segments = splitText(whole, '/');
    if (segments.size() >= 2 && segments[0] == "trigger") {
      std::string name;
      for (size_t i = 1; i < segments.size(); ++i) {
        gchar* decoded = g_uri_unescape_string(segments[i].c_str(), nullptr);
        if (i > 1) name += "/";
        name += decoded ? decoded : segments[i];
        g_free(decoded);
      }
      fired = self->triggerLocalApi(name);
    }
  }
  json body = {{"success", fired > 0}, {"fired", fired}};
  replyJson(msg, fired > 0 ? 200 : 404, body);
}

}  // namespace lv
