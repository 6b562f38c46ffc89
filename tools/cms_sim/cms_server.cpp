#include "cms_sim/cms_server.hpp"

#include <chrono>
#include <stdexcept>

namespace lvsim {

namespace {
int listenOn(SoupServer* server, int port, SoupServerListenOptions options) {
  GSList* before = soup_server_get_uris(server);
  guint known = g_slist_length(before);
  g_slist_free_full(before, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  GError* error = nullptr;
  if (!soup_server_listen_local(server, static_cast<guint>(port),
                                SoupServerListenOptions(options | SOUP_SERVER_LISTEN_IPV4_ONLY), &error)) {
    std::string why = error ? error->message : "listen failed";
    g_clear_error(&error);
    throw std::runtime_error("CMS simulator cannot listen: " + why);
  }
  GSList* uris = soup_server_get_uris(server);
  int out = 0;
  guint i = 0;
  for (GSList* l = uris; l; l = l->next, ++i)
    if (i == known) out = g_uri_get_port(static_cast<GUri*>(l->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return out;
}

int64_t wallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

CmsServer::CmsServer(CmsServerOptions options) : media_(options.mediaDir) {
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_files(options.certFile.c_str(), options.keyFile.c_str(), &error);
  if (!cert) {
    std::string why = error ? error->message : "unreadable";
    g_clear_error(&error);
    throw std::runtime_error("CMS simulator certificate " + options.certFile + ": " + why);
  }
  server_ = soup_server_new("tls-certificate", cert, "server-header", "lumenvia-cms-sim ", nullptr);
  g_object_unref(cert);
  soup_server_add_handler(server_, nullptr, &CmsServer::onMessage, this, nullptr);
  g_signal_connect(server_, "request-finished", G_CALLBACK(+[](SoupServer*, SoupServerMessage* m, gpointer self) {
                     static_cast<CmsServer*>(self)->finished(m, false);
                   }),
                   this);
  g_signal_connect(server_, "request-aborted", G_CALLBACK(+[](SoupServer*, SoupServerMessage* m, gpointer self) {
                     static_cast<CmsServer*>(self)->finished(m, true);
                   }),
                   this);
  try {
    httpsPort_ = listenOn(server_, options.httpsPort, SOUP_SERVER_LISTEN_HTTPS);
    httpPort_ = listenOn(server_, 0, SoupServerListenOptions(0));
  } catch (...) {
    g_object_unref(server_);
    throw;
  }
}

CmsServer::~CmsServer() {
  g_signal_handlers_disconnect_by_data(server_, this);
  soup_server_disconnect(server_);
  for (auto& [msg, ex] : live_) ex->markFinished(true);
  live_.clear();
  g_object_unref(server_);
}

std::string CmsServer::baseUrl() const { return "https://127.0.0.1:" + std::to_string(httpsPort_) + kApiPrefix; }

std::string CmsServer::mediaBase() const { return "https://127.0.0.1:" + std::to_string(httpsPort_) + "/media/"; }

std::string CmsServer::mediaUrl(const std::string& name) const {
  char* escaped = g_uri_escape_string(name.c_str(), "/", FALSE);
  std::string out = mediaBase() + escaped;
  g_free(escaped);
  return out;
}

void CmsServer::onMessage(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
  static_cast<CmsServer*>(self)->receive(msg);
}

void CmsServer::finished(SoupServerMessage* msg, bool aborted) {
  auto it = live_.find(msg);
  if (it == live_.end()) return;
  it->second->markFinished(aborted);
  live_.erase(it);
}

void CmsServer::receive(SoupServerMessage* msg) {
  RecordedRequest r;
  r.atMs = wallMs();
  GUri* uri = soup_server_message_get_uri(msg);
  r.scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "https";
  r.method = soup_server_message_get_method(msg);
  r.path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "/";
  r.query = g_uri_get_query(uri) ? g_uri_get_query(uri) : "";
  SoupMessageHeadersIter iter;
  const char *name, *value;
  soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
  while (soup_message_headers_iter_next(&iter, &name, &value)) r.headers.emplace_back(name, value);
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  if (body && body->length > 0) {
    GBytes* flat = soup_message_body_flatten(body);
    gsize n = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(flat, &n));
    r.body.assign(data ? data : "", n);
    g_bytes_unref(flat);
  }
  r.outcome = "pending";
  RecordedRequest& logged = log_.add(std::move(r));
  auto ex = std::make_shared<Exchange>(msg, log_, logged);
  live_[msg] = ex;
  if (onRequest) onRequest(logged);

  if (auto a = scripts_.take(ex->path(), ex->method()))
    apply(ex, *a);
  else
    dispatch(ex);
}

void CmsServer::apply(const ExchangePtr& ex, const ScriptedAnswer& a) {
  if (a.drop) return ex->drop();
  if (a.stall) {
    ex->pause();
    ex->note(0, "stalled");
    return;
  }
  auto answer = [this, a](const ExchangePtr& e) {
    if (a.status == 0)
      dispatch(e);
    else if (a.sharedBody)
      e->respondShared(a.status, a.sharedBody, a.contentType, a.headers);
    else if (a.fillerBytes >= 0)
      e->respondFiller(a.status, a.fillerBytes, a.contentType, a.headers);
    else
      e->respond(a.status, a.body, a.contentType, a.headers);
  };
  if (a.delayMs <= 0) return answer(ex);
  ex->pause();
  std::weak_ptr<Exchange> weak = ex;
  timers_.after(a.delayMs, [weak, answer] {
    if (auto e = weak.lock(); e && !e->finished()) answer(e);
  });
}

void CmsServer::dispatch(const ExchangePtr& ex) {
  if (ex->underApi()) return dispatchApi(ex);
  if (media_.handle(ex, httpPort_)) return;
  ex->respondError(404, "not found");
}

void CmsServer::dispatchApi(const ExchangePtr& ex) {
  const std::string p = ex->apiPath();
  auto startsWith = [&](const std::string& prefix) { return p.compare(0, prefix.size(), prefix) == 0; };
  if (p.empty() || p == "/v1") {
    nlohmann::json ok = nlohmann::json::object();
    ok["status"] = "ok";
    return ex->respondJson(200, ok);
  }
  if (p == "player/connection/") return pairing_.handle(ex);
  if (p == "player/pop-key") return pop_.handleKey(ex);
  if (p == "player/content-proof-of-play") return pop_.handleBatch(ex);
  if (p == "player/screenshot") return pop_.handleScreenshot(ex);
  if (p == "player/ad-campaign-proof-of-play") return adPop_.handle(ex);
  if (p == "player-diagnostics/upload") return diagnostics_.handle(ex);
  if (startsWith("kiosk-runtime/")) return kiosk_.handle(ex, p.substr(std::string("kiosk-runtime/").size()));
  if (startsWith("data-feed/") && p.size() > std::string("data-feed/").size())
    return dataFeeds_.handle(ex, p.substr(std::string("data-feed/").size()));
  ex->respondError(404, "not found");
}

}  // namespace lvsim
