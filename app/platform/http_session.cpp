#include "platform/http_session.hpp"

#include <glib/gstdio.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "core/paths.hpp"
#include "core/worker_then.hpp"
#include "platform/shared_trust_database.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {
SoupSession*& sessionSlot() {
  static SoupSession* s = nullptr;
  return s;
}

// The combined trust file: the file database reads it again whenever it builds a trust list, so
// it stays until the session goes (or the process ends). It holds only public certificates. It
// lies in the player's own folder under this process's id, so one left by a process that was
// killed is removed by the next one that writes its own.
std::string& trustFile() {
  static auto* path = new std::string();  // outlives the exit handler that reads it
  return *path;
}
void removeTrustFile() {
  if (!trustFile().empty()) g_unlink(trustFile().c_str());
  trustFile().clear();
}

std::string trustFolder() {
  const std::string& own = Paths::get().appSupportDir;
  return own.empty() ? std::string(g_get_tmp_dir()) : own;
}

void removeTrustFilesOfEndedProcesses(const std::string& folder) {
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  while (const char* name = g_dir_read_name(dir)) {
    int pid = 0;
    char rest[8] = {};
    if (std::sscanf(name, "trust-%d%7s", &pid, rest) != 2 || std::string(rest) != ".pem" || pid <= 0) continue;
    if (pid == getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    g_unlink(joinPath(folder, name).c_str());
  }
  g_dir_close(dir);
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

// A database of the system's authorities plus those of extraCaFile, both written into this
// process's trust file, shared by every connection of the session.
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

  const std::string folder = trustFolder();
  makeDirs(folder);
  removeTrustFilesOfEndedProcesses(folder);
  const std::string path = joinPath(folder, "trust-" + std::to_string(getpid()) + ".pem");
  const bool written = writeFileAtomic(path, pem, false);
  GError* e = nullptr;
  GTlsDatabase* db = nullptr;
  if (written) {
    db = g_tls_file_database_new(path.c_str(), &e);
    if (!db) reportTrustProblem(std::string("cannot load the trust file: ") + (e ? e->message : "?"));
    if (e) g_error_free(e);
  } else {
    reportTrustProblem("cannot write the trust file");
  }
  if (!db) {
    g_unlink(path.c_str());
    return nullptr;
  }
  static bool cleanupRegistered = false;
  if (!cleanupRegistered) std::atexit(removeTrustFile);
  cleanupRegistered = true;
  trustFile() = path;
  return sharedTrustDatabaseNew(db);
}

// The first session's trust list, read ahead on a worker (prepareHttpsTrust): reading the
// authority files takes tens of milliseconds.
struct TrustReadAhead {
  std::mutex lock;
  std::condition_variable done;
  bool started = false;
  bool finished = false;
  bool taken = false;  // by the first session; later ones read their own
  GTlsDatabase* combined = nullptr;  // owned until that session takes it
};
TrustReadAhead& readAhead() {
  static auto* r = new TrustReadAhead();  // a worker may still use it at exit
  return *r;
}

// The database of the authorities plus LUMENVIA_CA_FILE's (owned), or null for the system's
// alone: for the first session the one read ahead if a read was started (waiting for it to
// end), else read now.
GTlsDatabase* combinedDatabaseForSession() {
  TrustReadAhead& r = readAhead();
  {
    std::unique_lock<std::mutex> held(r.lock);
    if (r.started && !r.taken) {
      r.done.wait(held, [&] { return r.finished; });
      r.taken = true;
      return std::exchange(r.combined, nullptr);
    }
  }
  auto extra = extraCaFile();
  return extra ? combinedDatabase(*extra) : nullptr;
}
}  // namespace

SoupSession* sharedSoupSession() {
  SoupSession*& s = sessionSlot();
  if (s) return s;
  // No session-wide I/O time-out: every request brings its own time-outs.
  s = soup_session_new_with_options("timeout", 0u, "idle-timeout", 60u, "max-conns", 32, "max-conns-per-host", 8,
                                    nullptr);
  // Every connection verifies with one shared trust list (see shared_trust_database.hpp). The
  // system one is made first: it becomes the process's default before any connection is.
  GTlsDatabase* system = systemTrustDatabase();
  GTlsDatabase* combined = combinedDatabaseForSession();
  soup_session_set_tls_database(s, combined ? combined : system);
  if (combined) g_object_unref(combined);
  return s;
}

void prepareHttpsTrust() {
  TrustReadAhead& r = readAhead();
  {
    std::lock_guard<std::mutex> held(r.lock);
    if (r.started || sessionSlot()) return;
    r.started = true;
  }
  runOnWorkerThen(
      [] {
        // Made first, as a session makes it: it becomes the process's default database (which
        // loads the backend's module); a session made meanwhile waits for it.
        GTlsDatabase* system = systemTrustDatabase();
        auto extra = extraCaFile();
        GTlsDatabase* combined = extra ? combinedDatabase(*extra) : nullptr;
        if (!combined) readTrustListNow(system);
        TrustReadAhead& ahead = readAhead();
        std::lock_guard<std::mutex> held(ahead.lock);
        ahead.combined = combined;
        ahead.finished = true;
        ahead.done.notify_all();
      },
      nullptr);
}

void dropSharedSoupSession() {
  SoupSession*& s = sessionSlot();
  if (!s) return;
  soup_session_abort(s);  // exchanges under way end as cancelled, their connections close
  g_object_unref(s);
  s = nullptr;
  removeTrustFile();
}

}  // namespace lv
