// Pages behind the player's private authorities, against real TLS servers: the web view allows
// a certificate the engine refused only when it chains to one of them and is meant for servers,
// also when the engine refuses the host again within one load, and only a few times.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "support/tls_server.hpp"
#include "web_view_fixture.hpp"

namespace lvtest {
namespace {

// An https page server on 127.0.0.1 that shows its certificates in turn, one per connection: the
// engine then sees the host refused again after it allowed a certificate for it, as with servers
// of one host that each have their own certificate.
class ChangingCertificateServer {
 public:
  explicit ChangingCertificateServer(const std::vector<IssuedCertificate>& shown) {
    showFromNowOn(shown);
    soup_server_add_handler(http_, "/page.html", answerPage, this, nullptr);
    service_ = g_socket_service_new();
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* anyPort = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    const bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), anyPort, G_SOCKET_TYPE_STREAM,
                                                         G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr);
    g_object_unref(anyPort);
    g_object_unref(loopback);
    if (!listening) throw std::runtime_error("the page server cannot listen");
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_signal_connect(service_, "incoming", G_CALLBACK(onIncoming), this);
    g_socket_service_start(service_);
  }
  ~ChangingCertificateServer() {
    g_socket_service_stop(service_);
    g_signal_handlers_disconnect_by_data(service_, this);
    g_object_unref(service_);
    *alive_ = false;
    soup_server_disconnect(http_);
    g_object_unref(http_);
    for (GTlsCertificate* c : certificates_) g_object_unref(c);
    pumpLoop(5);
  }
  ChangingCertificateServer(const ChangingCertificateServer&) = delete;
  ChangingCertificateServer& operator=(const ChangingCertificateServer&) = delete;

  // Starts again with the first of these.
  void showFromNowOn(const std::vector<IssuedCertificate>& shown) {
    for (GTlsCertificate* c : certificates_) g_object_unref(c);
    certificates_.clear();
    for (const IssuedCertificate& c : shown) {
      GTlsCertificate* certificate = g_tls_certificate_new_from_files(c.cert.c_str(), c.key.c_str(), nullptr);
      if (!certificate) throw std::runtime_error("cannot read " + c.cert);
      certificates_.push_back(certificate);
    }
    shownIndex_ = 0;
    certificatesShown_ = 0;
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/page.html"; }
  // Connections so far, and how many of the certificates given last were shown.
  int connections() const { return connections_; }
  int certificatesShown() const { return certificatesShown_; }
  int pagesAnswered() const { return pagesAnswered_; }

 private:
  struct Handshake {
    ChangingCertificateServer* server;
    std::shared_ptr<bool> alive;
    GSocketConnection* tcp;
  };

  static gboolean onIncoming(GSocketService*, GSocketConnection* tcp, GObject*, gpointer data) {
    auto* self = static_cast<ChangingCertificateServer*>(data);
    ++self->connections_;
    GTlsCertificate* shown = self->certificates_[self->shownIndex_];
    self->certificatesShown_ = std::max(self->certificatesShown_, static_cast<int>(self->shownIndex_) + 1);
    self->shownIndex_ = (self->shownIndex_ + 1) % self->certificates_.size();
    GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(tcp), shown, nullptr);
    if (!tls) return TRUE;
    g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, nullptr, onHandshake,
                                     new Handshake{self, self->alive_, G_SOCKET_CONNECTION(g_object_ref(tcp))});
    return TRUE;
  }

  static void onHandshake(GObject* source, GAsyncResult* result, gpointer data) {
    auto* h = static_cast<Handshake*>(data);
    GIOStream* tls = G_IO_STREAM(source);
    const bool done = g_tls_connection_handshake_finish(G_TLS_CONNECTION(tls), result, nullptr);
    // A refused certificate ends the handshake here; an accepted one leaves the HTTP to libsoup.
    if (*h->alive && done) {
      GSocketAddress* local = g_socket_connection_get_local_address(h->tcp, nullptr);
      GSocketAddress* remote = g_socket_connection_get_remote_address(h->tcp, nullptr);
      soup_server_accept_iostream(h->server->http_, tls, local, remote, nullptr);
      if (local) g_object_unref(local);
      if (remote) g_object_unref(remote);
    }
    g_object_unref(tls);
    g_object_unref(h->tcp);
    delete h;
  }

  static void answerPage(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
    ++static_cast<ChangingCertificateServer*>(data)->pagesAnswered_;
    TlsTestServer::reply(msg, 200, "<html><body>behind the private authority</body></html>", "text/html");
  }

  SoupServer* http_ = soup_server_new(nullptr, nullptr);
  GSocketService* service_ = nullptr;
  int port_ = 0;
  std::vector<GTlsCertificate*> certificates_;
  size_t shownIndex_ = 0;
  int connections_ = 0;
  int certificatesShown_ = 0;
  int pagesAnswered_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Server certificates for 127.0.0.1 from the test authority, each new to the engine.
std::vector<IssuedCertificate> freshServerCertificates(const std::string& dir, const std::string& name, int count) {
  const TestPki& pki = testPki();
  std::vector<IssuedCertificate> out;
  for (int i = 0; i < count; ++i)
    out.push_back(issueCertificate(dir, name + "-" + std::to_string(i), "IP:127.0.0.1", pki.caFile,
                                   lv::joinPath(pki.dir, "ca.key")));
  return out;
}

TEST_F(WebViewTest, APageLoadsOnlyWithACertificateMeantForServers) {
  const TestPki& pki = testPki();
  TrustCa trust(pki.caFile);
  const std::string dir = home_.path("certs");
  ASSERT_TRUE(lv::makeDirs(dir));
  const std::string caKey = lv::joinPath(pki.dir, "ca.key");
  struct Case {
    const char* what;
    IssuedCertificate shown;
    bool shownToo;
  };
  const std::vector<Case> cases = {
      {"a server certificate", {pki.serverCert, pki.serverKey}, true},
      {"a certificate for clients only", issueCertificate(dir, "client-only", "IP:127.0.0.1", pki.caFile, caKey, 2048, "clientAuth"),
       false},
      {"one for clients and servers",
       issueCertificate(dir, "client-server", "IP:127.0.0.1", pki.caFile, caKey, 2048, "clientAuth,serverAuth"), true},
      {"one that names no uses", issueCertificate(dir, "any-use", "IP:127.0.0.1", pki.caFile, caKey, 2048, ""), true},
      {"one for signing code", issueCertificate(dir, "code", "IP:127.0.0.1", pki.caFile, caKey, 2048, "codeSigning"), false},
  };
  start("about:blank");
  ASSERT_TRUE(waitForLoadEnds(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TlsTestServer server(c.shown.cert, c.shown.key);
    server.on("/page.html", [](SoupServerMessage* msg, const std::string&) {
      TlsTestServer::reply(msg, 200, "<html><body>behind the private authority</body></html>", "text/html");
    });
    loadEnds_.clear();
    lvtest::runTask(awaitFuture(controller_.loadUrl(server.url("/page.html"))));
    ASSERT_TRUE(waitForLoadEnds(1));
    if (c.shownToo) {
      EXPECT_EQ(loadEnds_.front(), server.url("/page.html"));
      EXPECT_EQ(server.hits("/page.html"), 1);
    } else {
      EXPECT_EQ(loadEnds_.front().rfind(lv::kLoadFailedPrefix, 0), 0u) << loadEnds_.front();
      EXPECT_EQ(server.hits("/page.html"), 0);
    }
  }
}

TEST_F(WebViewTest, APageLoadsWhenItsHostShowsAnotherCertificateOfTheAuthorityOnTheLoadAgain) {
  TrustCa trust(testPki().caFile);
  const std::string dir = home_.path("certs");
  ASSERT_TRUE(lv::makeDirs(dir));
  ChangingCertificateServer server(freshServerCertificates(dir, "changing", 2));
  start("about:blank");
  ASSERT_TRUE(waitForLoadEnds(1));
  loadEnds_.clear();
  lvtest::runTask(awaitFuture(controller_.loadUrl(server.url())));
  ASSERT_TRUE(waitForLoadEnds(1));
  EXPECT_EQ(loadEnds_.front(), server.url());
  EXPECT_EQ(server.pagesAnswered(), 1);
  EXPECT_EQ(server.certificatesShown(), 2);
}

TEST_F(WebViewTest, AHostWhoseCertificateKeepsChangingFailsItsLoadAndTheNextLoadStartsAfresh) {
  TrustCa trust(testPki().caFile);
  const std::string dir = home_.path("certs");
  ASSERT_TRUE(lv::makeDirs(dir));
  // A new certificate on every connection, more of them than one load may take.
  ChangingCertificateServer server(freshServerCertificates(dir, "renewed", 12));
  start("about:blank");
  ASSERT_TRUE(waitForLoadEnds(1));
  loadEnds_.clear();
  lvtest::runTask(awaitFuture(controller_.loadUrl(server.url())));
  ASSERT_TRUE(waitForLoadEnds(1));
  EXPECT_EQ(loadEnds_.front().rfind(lv::kLoadFailedPrefix, 0), 0u) << loadEnds_.front();
  EXPECT_EQ(server.pagesAnswered(), 0);
  const int connectionsOfTheFailedLoad = server.connections();
  EXPECT_GE(connectionsOfTheFailedLoad, 2);
  EXPECT_LT(server.certificatesShown(), 12);
  lvtest::pumpLoop(500);
  EXPECT_EQ(server.connections(), connectionsOfTheFailedLoad) << "the page was loaded again after its failure";
  EXPECT_EQ(loadEnds_.size(), 1u);

  // The host settles on one certificate of the authority: the load the player asks for next
  // allows it, though the last one of this host failed.
  server.showFromNowOn(freshServerCertificates(dir, "settled", 1));
  loadEnds_.clear();
  lvtest::runTask(awaitFuture(controller_.loadUrl(server.url())));
  ASSERT_TRUE(waitForLoadEnds(1));
  EXPECT_EQ(loadEnds_.front(), server.url());
  EXPECT_EQ(server.pagesAnswered(), 1);
}

}  // namespace
}  // namespace lvtest
