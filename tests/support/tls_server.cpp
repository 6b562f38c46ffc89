#include "support/tls_server.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <cstdlib>
#include <stdexcept>

#include "core/crypto.hpp"
#include "core/paths.hpp"
#include "platform/http_client.hpp"
#include "support/temp_home.hpp"

namespace lvtest {

// ---------------------------------------------------------------- certificates
namespace {
bool runQuiet(const std::vector<std::string>& argv) {
  std::vector<const char*> cargv;
  for (auto& a : argv) cargv.push_back(a.c_str());
  cargv.push_back(nullptr);
  gint status = 0;
  GError* e = nullptr;
  bool ok = g_spawn_sync(nullptr, const_cast<gchar**>(cargv.data()), nullptr,
                         GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                         nullptr, nullptr, nullptr, nullptr, &status, &e);
  if (e) g_error_free(e);
  return ok && g_spawn_check_wait_status(status, nullptr);
}

TestPki makePki(const std::string& name) {
  TestPki p;
  p.dir = binaryDir() + "/" + name;
  p.caFile = p.dir + "/ca.crt";
  p.otherCaFile = p.dir + "/other-ca.crt";
  p.serverCert = p.dir + "/server.crt";
  p.serverKey = p.dir + "/server.key";
  std::string lockPath = p.dir + ".lock";
  int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + lockPath);
  bool fresh = lv::fileExists(p.serverCert) && lv::fileExists(p.otherCaFile) &&
               runQuiet({"openssl", "x509", "-checkend", "86400", "-noout", "-in", p.serverCert});
  if (!fresh) {
    runQuiet({"rm", "-rf", p.dir});
    bool made = runQuiet({"bash", sourceDir() + "/tools/pki/gen-ca.sh", p.dir});
    if (!made) {
      ::close(lock);
      throw std::runtime_error("tools/pki/gen-ca.sh failed");
    }
  }
  ::close(lock);
  return p;
}
}  // namespace

const TestPki& testPki() {
  static const TestPki pki = makePki("test-pki");
  return pki;
}

const TestPki& stackPki() {
  static const TestPki pki = makePki("stack-pki");
  return pki;
}

namespace {
// Runs `script` with bash; false when it fails.
bool runScript(const std::string& script) {
  const char* argv[] = {"bash", "-c", script.c_str(), nullptr};
  gint status = 0;
  bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  return ran && g_spawn_check_wait_status(status, nullptr);
}
}  // namespace

IssuedCertificate issueCertificate(const std::string& dir, const std::string& name, const std::string& altNames,
                                   const std::string& caCert, const std::string& caKey, int keyBits,
                                   const std::string& extendedKeyUsage) {
  const std::string base = lv::joinPath(dir, name);
  std::ofstream(base + ".ext") << "subjectAltName=" << altNames << "\nbasicConstraints=CA:FALSE\n"
                               << "keyUsage=digitalSignature,keyEncipherment\n"
                               << (extendedKeyUsage.empty() ? "" : "extendedKeyUsage=" + extendedKeyUsage + "\n");
  const bool made = runScript("set -e; openssl genrsa -out '" + base + ".key' " + std::to_string(keyBits) +
                              "; openssl req -new -key '" + base + ".key' -subj /CN=" + name + " -out '" + base +
                              ".csr'; openssl x509 -req -in '" + base + ".csr' -CA '" + caCert + "' -CAkey '" + caKey +
                              "' -set_serial 0x" + lv::randomHex(8) + " -days 2 -extfile '" + base + ".ext' -out '" +
                              base + ".crt'");
  if (!made) throw std::runtime_error("could not issue the certificate " + name);
  return {base + ".crt", base + ".key"};
}

TrustCa::TrustCa(const std::string& caFile) {
  if (const char* v = std::getenv("LUMENVIA_CA_FILE")) old_ = v;
  setenv("LUMENVIA_CA_FILE", caFile.c_str(), 1);
  lv::HttpClient::resetForTests();
}
TrustCa::~TrustCa() {
  if (old_)
    setenv("LUMENVIA_CA_FILE", old_->c_str(), 1);
  else
    unsetenv("LUMENVIA_CA_FILE");
  lv::HttpClient::resetForTests();
}

// ---------------------------------------------------------------- generated bodies
char patternByte(long long offset) {
  unsigned long long x = static_cast<unsigned long long>(offset);
  return static_cast<char>(((x * 2654435761ULL) >> 13) ^ (x >> 7));
}
std::string patternBytes(long long offset, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = patternByte(offset + static_cast<long long>(i));
  return s;
}

namespace {
struct StreamState {
  SoupServerMessage* msg;
  StreamSpec spec;
  long long sent = 0;
  bool closed = false;
};

void dropConnection(StreamState* s) {
  if (s->closed) return;
  s->closed = true;
  if (GSocket* sock = soup_server_message_get_socket(s->msg)) g_socket_shutdown(sock, TRUE, TRUE, nullptr);
}

long long sendLimit(const StreamSpec& spec) {
  long long limit = spec.total;
  if (spec.stallAfter) limit = std::min(limit, *spec.stallAfter);
  if (spec.closeAfter) limit = std::min(limit, *spec.closeAfter);
  return limit;
}

// Queues the next block, ends the body or drops the connection, as the StreamSpec asks.
void feed(StreamState* s) {
  SoupMessageBody* body = soup_server_message_get_response_body(s->msg);
  long long limit = sendLimit(s->spec);
  if (s->sent >= limit) {
    if (s->spec.closeAfter && s->sent >= *s->spec.closeAfter) return dropConnection(s);
    if (s->spec.stallAfter && s->sent >= *s->spec.stallAfter) return;  // never more
    soup_message_body_complete(body);
    soup_server_message_unpause(s->msg);
    return;
  }
  size_t n = static_cast<size_t>(std::min<long long>(static_cast<long long>(s->spec.blockSize), limit - s->sent));
  std::string block = s->spec.bytes ? s->spec.bytes(s->sent, n) : patternBytes(s->sent, n);
  soup_message_body_append(body, SOUP_MEMORY_COPY, block.data(), block.size());
  s->sent += static_cast<long long>(n);
  soup_server_message_unpause(s->msg);
}

void onWroteChunk(SoupServerMessage*, gpointer p) { feed(static_cast<StreamState*>(p)); }
void onWroteHeaders(SoupServerMessage*, gpointer p) {
  auto* s = static_cast<StreamState*>(p);
  if (s->spec.closeAfter && *s->spec.closeAfter == 0) dropConnection(s);
}
void freeState(gpointer p, GClosure*) { delete static_cast<StreamState*>(p); }
}  // namespace

// ---------------------------------------------------------------- server
namespace {
int listenLocal(SoupServer* server, SoupServerListenOptions options) {
  GSList* before = soup_server_get_uris(server);
  guint known = g_slist_length(before);
  g_slist_free_full(before, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  GError* e = nullptr;
  if (!soup_server_listen_local(server, 0, SoupServerListenOptions(options | SOUP_SERVER_LISTEN_IPV4_ONLY), &e)) {
    std::string text = e ? e->message : "listen failed";
    if (e) g_error_free(e);
    throw std::runtime_error(text);
  }
  GSList* uris = soup_server_get_uris(server);
  int port = 0;
  guint i = 0;
  for (GSList* l = uris; l; l = l->next, ++i)
    if (i == known) port = g_uri_get_port(static_cast<GUri*>(l->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port;
}
}  // namespace

TlsTestServer::TlsTestServer() : TlsTestServer(testPki().serverCert, testPki().serverKey) {}

TlsTestServer::TlsTestServer(const std::string& certFile, const std::string& keyFile) {
  GError* e = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_files(certFile.c_str(), keyFile.c_str(), &e);
  if (!cert) {
    std::string text = e ? e->message : "no certificate";
    if (e) g_error_free(e);
    throw std::runtime_error("server certificate: " + text);
  }
  server_ = soup_server_new("tls-certificate", cert, nullptr);
  g_object_unref(cert);
  soup_server_add_handler(server_, nullptr, &TlsTestServer::dispatch, this, nullptr);
  httpsPort_ = listenLocal(server_, SOUP_SERVER_LISTEN_HTTPS);
  httpPort_ = listenLocal(server_, SoupServerListenOptions(0));
}

TlsTestServer::~TlsTestServer() {
  soup_server_disconnect(server_);
  for (SoupServerMessage* m : stalled_) g_object_unref(m);
  g_object_unref(server_);
  pumpLoop(5);
}

std::string TlsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
}
std::string TlsTestServer::httpUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

void TlsTestServer::on(const std::string& prefix, Handler handler) { handlers_[prefix] = std::move(handler); }

int TlsTestServer::hits(const std::string& prefix) const {
  auto it = hits_.find(prefix);
  return it == hits_.end() ? 0 : it->second;
}

void TlsTestServer::dispatch(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer p) {
  auto* self = static_cast<TlsTestServer*>(p);
  std::string requested = path ? path : "/";
  const std::string* best = nullptr;
  for (auto& [prefix, handler] : self->handlers_)
    if (requested.rfind(prefix, 0) == 0 && (!best || prefix.size() > best->size())) best = &prefix;
  if (!best) {
    reply(msg, 404, "not found", "text/plain");
    return;
  }
  self->hits_[*best]++;
  Handler handler = self->handlers_[*best];
  handler(msg, requested);
}

void TlsTestServer::reply(SoupServerMessage* msg, int status, const std::string& body, const std::string& contentType) {
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(msg, contentType.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
}

std::string TlsTestServer::requestBody(SoupServerMessage* msg) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize n = 0;
  const char* d = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  std::string out(d ? d : "", n);
  g_bytes_unref(bytes);
  return out;
}

std::string TlsTestServer::requestHeader(SoupServerMessage* msg, const std::string& name) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name.c_str());
  return v ? v : "";
}

void TlsTestServer::stall(SoupServerMessage* msg) {
  soup_server_message_pause(msg);
  stalled_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
}

void TlsTestServer::stream(SoupServerMessage* msg, StreamSpec spec) {
  soup_server_message_set_status(msg, 200, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(headers, "application/octet-stream", nullptr);
  if (spec.declareLength)
    soup_message_headers_set_content_length(headers, spec.declaredLength.value_or(spec.total));
  else
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  auto* state = new StreamState{msg, std::move(spec)};
  g_signal_connect_data(msg, "wrote-chunk", G_CALLBACK(onWroteChunk), state, freeState, GConnectFlags(0));
  g_signal_connect(msg, "wrote-headers", G_CALLBACK(onWroteHeaders), state);
  feed(state);
}

// ---------------------------------------------------------------- silent server
SilentTcpServer::SilentTcpServer() {
  service_ = g_socket_service_new();
  GError* e = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                          G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &e);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!ok) {
    std::string text = e ? e->message : "listen failed";
    if (e) g_error_free(e);
    throw std::runtime_error(text);
  }
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_signal_connect(service_, "incoming",
                   G_CALLBACK(+[](GSocketService*, GSocketConnection* c, GObject*, gpointer p) -> gboolean {
                     static_cast<SilentTcpServer*>(p)->held_.push_back(G_SOCKET_CONNECTION(g_object_ref(c)));
                     return TRUE;
                   }),
                   this);
  g_socket_service_start(service_);
}

SilentTcpServer::~SilentTcpServer() {
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  for (GSocketConnection* c : held_) {
    g_io_stream_close(G_IO_STREAM(c), nullptr, nullptr);
    g_object_unref(c);
  }
  g_object_unref(service_);
}

std::string SilentTcpServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace lvtest
