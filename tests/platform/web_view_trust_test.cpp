// Pages behind the player's private authorities, against real TLS servers: the web view allows
// a certificate the engine refused only when it chains to one of them and is meant for servers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/paths.hpp"
#include "support/tls_server.hpp"
#include "web_view_fixture.hpp"

namespace lvtest {
namespace {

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

}  // namespace
}  // namespace lvtest
