#include "platform/http_session.hpp"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/paths.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {
constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

SoupSession*& slot() {
  static SoupSession* s = nullptr;
  return s;
}

// The combined trust file: the TLS backend reads it again for every new connection, so it
// stays until the session goes (or the process ends). It holds only public certificates.
std::string& trustFile() {
  static auto* path = new std::string();  // outlives the exit handler that reads it
  return *path;
}
void removeTrustFile() {
  if (!trustFile().empty()) g_unlink(trustFile().c_str());
  trustFile().clear();
}

void reportTrustProblem(const std::string& text) { std::fprintf(stderr, "[HttpClient] %s\n", text.c_str()); }

// True when the file holds at least one readable certificate.
bool holdsCertificates(const std::string& path, std::string& error) {
  GError* e = nullptr;
  GList* certs = g_tls_certificate_list_new_from_file(path.c_str(), &e);
  if (e) {
    error = e->message;
    g_error_free(e);
  }
  bool any = certs != nullptr;
  g_list_free_full(certs, g_object_unref);
  if (!any && error.empty()) error = "no certificate in the file";
  return any;
}

// A database of the system's authorities plus those of extraCaFile, both written into one
// private temporary PEM file.
GTlsDatabase* combinedDatabase(const std::string& extraCaFile) {
  std::string error;
  if (!holdsCertificates(extraCaFile, error)) {
    reportTrustProblem("ignoring LUMENVIA_CA_FILE " + extraCaFile + ": " + error);
    return nullptr;
  }
  auto system = readFileText(kSystemCaBundle);
  auto extra = readFileText(extraCaFile);
  if (!extra) {
    reportTrustProblem("cannot read LUMENVIA_CA_FILE " + extraCaFile);
    return nullptr;
  }
  std::string pem = system.value_or("");
  if (!pem.empty() && pem.back() != '\n') pem += '\n';
  pem += *extra;

  gchar* tmpPath = nullptr;
  GError* e = nullptr;
  int fd = g_file_open_tmp("lumenvia-trust-XXXXXX.pem", &tmpPath, &e);  // mode 0600
  if (fd < 0) {
    reportTrustProblem(std::string("cannot write the trust file: ") + (e ? e->message : "?"));
    if (e) g_error_free(e);
    return nullptr;
  }
  size_t off = 0;
  bool written = true;
  while (off < pem.size()) {
    ssize_t w = ::write(fd, pem.data() + off, pem.size() - off);
    if (w <= 0) {
      written = false;
      break;
    }
    off += static_cast<size_t>(w);
  }
  ::close(fd);
  GTlsDatabase* db = nullptr;
  if (written) {
    db = g_tls_file_database_new(tmpPath, &e);
    if (!db) reportTrustProblem(std::string("cannot load the trust file: ") + (e ? e->message : "?"));
    if (e) g_error_free(e);
  } else {
    reportTrustProblem("cannot write the trust file");
  }
  if (db) {
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) std::atexit(removeTrustFile);
    cleanupRegistered = true;
    trustFile() = tmpPath;
  } else {
    g_unlink(tmpPath);
  }
  g_free(tmpPath);
  return db;
}
}  // namespace

SoupSession* sharedSoupSession() {
  SoupSession*& s = slot();
  if (s) return s;
  // No session-wide I/O time-out: every request brings its own time-outs.
  s = soup_session_new_with_options("timeout", 0u, "idle-timeout", 60u, "max-conns", 32, "max-conns-per-host", 8,
                                    nullptr);
  if (auto extra = extraCaFile()) {
    if (GTlsDatabase* db = combinedDatabase(*extra)) {
      soup_session_set_tls_database(s, db);
      g_object_unref(db);
    }
  }
  return s;
}

void dropSharedSoupSession() {
  SoupSession*& s = slot();
  if (!s) return;
  soup_session_abort(s);  // exchanges under way end as cancelled, their connections close
  g_object_unref(s);
  s = nullptr;
  removeTrustFile();
}

}  // namespace lv
