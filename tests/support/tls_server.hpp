// A local HTTPS (and plain HTTP) test server on 127.0.0.1 over libsoup, on the default main
// context of the test, with helpers for the misbehaviours that clients must survive: answers
// that never come, bodies that stall or stop early, and large bodies generated on the fly.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lvtest {

// Certificates made by tools/pki/gen-ca.sh, once per build tree, shared by all test programs
// (generation is serialised with a lock file and redone when they are about to expire).
struct TestPki {
  std::string dir;
  std::string caFile;       // the authority that signed the server certificate
  std::string otherCaFile;  // an unrelated authority
  std::string serverCert;
  std::string serverKey;
};
const TestPki& testPki();
// Certificates of another authority, made and kept the same way, for the local CMS stacks and
// brokers of the tests: one key set per build tree instead of three new RSA keys per stack, and
// still apart from testPki()'s, so a server of one is not trusted by a client of the other.
const TestPki& stackPki();

struct IssuedCertificate {
  std::string cert;
  std::string key;
};

// A server certificate for `altNames` with an RSA key of `keyBits`, issued by the authority of
// `caCert`/`caKey`, written into `dir` as <name>.crt and <name>.key. `extendedKeyUsage` is the
// value of that extension ("serverAuth", "clientAuth", ...); empty leaves the extension out.
IssuedCertificate issueCertificate(const std::string& dir, const std::string& name, const std::string& altNames,
                                   const std::string& caCert, const std::string& caKey, int keyBits = 2048,
                                   const std::string& extendedKeyUsage = "serverAuth");

// Points LUMENVIA_CA_FILE at `caFile` for its lifetime (restoring the old value) and resets
// the HTTP client's session so the change takes effect.
class TrustCa {
 public:
  explicit TrustCa(const std::string& caFile);
  ~TrustCa();

 private:
  std::optional<std::string> old_;
};

// The byte at `offset` of every generated body, and a run of them.
char patternByte(long long offset);
std::string patternBytes(long long offset, size_t n);

struct StreamSpec {
  long long total = 0;                      // bytes of the body
  bool declareLength = true;                // Content-Length header; else chunked encoding
  std::optional<long long> declaredLength;  // a Content-Length other than total
  std::optional<long long> stallAfter;      // stop sending after this many bytes (never finish)
  std::optional<long long> closeAfter;      // drop the connection after this many bytes
  size_t blockSize = 64 * 1024;
  std::function<std::string(long long offset, size_t n)> bytes;  // default: patternBytes
};

class TlsTestServer {
 public:
  using Handler = std::function<void(SoupServerMessage* msg, const std::string& path)>;

  TlsTestServer();  // HTTPS and plain HTTP listeners on free ports of 127.0.0.1
  // The same, showing another certificate (PEM files) on its HTTPS port.
  TlsTestServer(const std::string& certFile, const std::string& keyFile);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::string url(const std::string& path) const;      // https://127.0.0.1:<port><path>
  std::string httpUrl(const std::string& path) const;  // http://127.0.0.1:<httpPort><path>
  int port() const { return httpsPort_; }
  int httpPort() const { return httpPort_; }

  // Handles requests whose path begins with `prefix` (the longest matching prefix wins).
  void on(const std::string& prefix, Handler handler);
  // Requests seen so far for a handler prefix.
  int hits(const std::string& prefix) const;

  // Answers with a complete body.
  static void reply(SoupServerMessage* msg, int status, const std::string& body,
                    const std::string& contentType = "application/json");
  static std::string requestBody(SoupServerMessage* msg);
  static std::string requestHeader(SoupServerMessage* msg, const std::string& name);
  // Never answers (the message is released when the server goes).
  void stall(SoupServerMessage* msg);
  // Sends a status 200 body block by block as the client takes it, shaped by the StreamSpec.
  void stream(SoupServerMessage* msg, StreamSpec spec);

 private:
  static void dispatch(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  SoupServer* server_ = nullptr;
  int httpsPort_ = 0;
  int httpPort_ = 0;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, int> hits_;
  std::vector<SoupServerMessage*> stalled_;
};

// Accepts TCP connections on 127.0.0.1 and never says a word (a TLS handshake stalls).
class SilentTcpServer {
 public:
  SilentTcpServer();
  ~SilentTcpServer();
  int port() const { return port_; }
  std::string url(const std::string& path) const;  // https://127.0.0.1:<port><path>
  int connections() const { return static_cast<int>(held_.size()); }

 private:
  GSocketService* service_ = nullptr;
  int port_ = 0;
  std::vector<GSocketConnection*> held_;
};

}  // namespace lvtest
