#include "services/linux_kiosk_cache.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "core/json_text.hpp"
#include "core/ordered_text_work.hpp"
#include "core/paths.hpp"
#include "core/serial_chain.hpp"
#include "core/text.hpp"
#include "core/worker_then.hpp"

namespace lv {

namespace fs = std::filesystem;

namespace {
std::runtime_error fileError(const std::string& what, const std::string& path, int err) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

// `legacy`: the entry of the older layout's "current.json", read once for many versions.
bool hasDocumentNow(const KioskCache& cache, const std::string& versionId,
                    const std::optional<KioskCacheEntry>& legacy) {
  if (KioskApproval::_safeId(versionId) && fileExists(cache._path("docs/" + versionId + ".json"))) return true;
  return legacy && legacy->payload.versionId == versionId;
}
}  // namespace

KioskCache KioskCache::standard() { return KioskCache(joinPath(Paths::get().stateDir, "kiosk")); }

void KioskCache::_write(const std::string& file, const std::string& text) {
  std::string folder = fs::path(file).parent_path().string();
  if (!makeDirs(folder)) throw fileError("cannot create", folder, errno);
  std::string part = file + ".part";
  // Kiosk documents and the schedule are for the player's user alone.
  int fd = openFreshFile(part);
  FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!f) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    throw fileError("cannot open", part, err);
  }
  bool bad = std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0 || fsync(fileno(f)) != 0;
  int err = errno;
  std::fclose(f);
  if (bad) {
    std::remove(part.c_str());
    throw fileError("cannot write", part, err);
  }
  if (std::rename(part.c_str(), file.c_str()) != 0) {
    err = errno;
    std::remove(part.c_str());
    throw fileError("cannot rename", part, err);
  }
}

std::optional<KioskCacheEntry> KioskCache::_readEntry(const std::string& file) const {
  try {
    auto text = readFileText(file);
    if (!text) return std::nullopt;
    auto value = parseJson(*text);
    if (!value || !value->is_object()) return std::nullopt;
    auto payload = value->find("payload");
    auto document = value->find("document");
    if (payload == value->end() || document == value->end() || !document->is_string()) return std::nullopt;
    auto p = KioskPayload::fromJson(*payload);
    if (!p) return std::nullopt;
    return KioskCacheEntry{*p};
  } catch (...) {
    return std::nullopt;
  }
}

std::string KioskCache::scheduleText(const KioskScheduleSet& set) { return encodeJson(set.toJson()); }

Future<void> KioskCache::saveSchedule(const KioskScheduleSet& set) const {
  try {
    return saveScheduleText(shareText(scheduleText(set)));
  } catch (...) {
    Completer<void> c;
    c.fail(std::current_exception());
    return c.future();
  }
}

namespace {
// Schedule writes of every cache, one after another: two writers of one ".part" file at once
// would store a mix of both.
SerialChain& scheduleWrites() {
  static SerialChain* chain = new SerialChain();  // lives until the process ends
  return *chain;
}

// A short text is written at once, a long one on a worker thread.
Task<void> writeSchedule(std::string file, SharedText text) {
  if (text->size() < OrderedTextWork::kOffLoopBytes) {
    KioskCache::_write(file, *text);
    co_return;
  }
  Completer<void> written;
  auto failure = std::make_shared<std::exception_ptr>();
  runOnWorkerThen(
      [file, text, failure]() mutable {
        try {
          KioskCache::_write(file, *text);
        } catch (...) {
          *failure = std::current_exception();
        }
        releaseOffLoop(std::move(text));  // the last holder may be this one
      },
      [written, failure]() mutable {
        if (*failure)
          written.fail(*failure);
        else
          written.complete();
      });
  Future<void> outcome = written.future();
  co_await outcome;
}
}  // namespace

Future<void> KioskCache::saveScheduleText(SharedText text) const {
  std::string file = _path("schedule.json");
  return scheduleWrites().enqueueVoid(
      [file = std::move(file), text = std::move(text)]() mutable { return writeSchedule(std::move(file), std::move(text)); });
}

namespace {
std::optional<KioskStoredSchedule> readStoredNow(const KioskCache& cache, bool withDocuments) {
  std::optional<KioskStoredSchedule> result;
  try {
    std::string file = cache._path("schedule.json");
    if (fileExists(file)) {
      auto text = readFileText(file);
      auto value = text ? parseJson(*text) : std::nullopt;
      if (value) result = KioskStoredSchedule{KioskScheduleSet::fromJson(*value), shareText(std::move(*text)), {}};
    } else if (auto legacy = cache._readEntry(cache._path("current.json"))) {
      KioskScheduleSet set;
      KioskScheduleEntry e;
      e.payload = legacy->payload;
      set.campaigns.push_back(e);
      result = KioskStoredSchedule{set, shareText(KioskCache::scheduleText(set)), {}};
    }
  } catch (...) {
    result.reset();
  }
  if (result && withDocuments) {
    const std::optional<KioskCacheEntry> legacy = cache._readEntry(cache._path("current.json"));
    for (const auto& e : result->set.campaigns)
      if (hasDocumentNow(cache, e.payload.versionId, legacy)) result->storedVersionIds.insert(e.payload.versionId);
  }
  return result;
}
}  // namespace

Future<std::optional<KioskScheduleSet>> KioskCache::readSchedule() const {
  std::optional<KioskStoredSchedule> stored = readStoredNow(*this, false);
  if (!stored) return readyFuture(std::optional<KioskScheduleSet>());
  return readyFuture(std::optional<KioskScheduleSet>(std::move(stored->set)));
}

Future<std::optional<KioskStoredSchedule>> KioskCache::readStoredSchedule() const {
  Completer<std::optional<KioskStoredSchedule>> done;
  auto result = std::make_shared<std::optional<KioskStoredSchedule>>();
  runOnWorkerThen([cache = *this, result] { *result = readStoredNow(cache, true); },
                  [done, result]() mutable { done.complete(std::move(*result)); });
  return done.future();
}

Future<void> KioskCache::saveDocument(const KioskPayload& payload, const std::string& text) const {
  try {
    if (!KioskApproval::_safeId(payload.versionId)) throw std::invalid_argument("unsafe version id");
    ordered_json file = ordered_json::object();
    file["payload"] = payload.toJson();
    file["document"] = text;
    _write(_path("docs/" + payload.versionId + ".json"), encodeJson(file));
    return readyFuture();
  } catch (...) {
    Completer<void> c;
    c.fail(std::current_exception());
    return c.future();
  }
}

Future<bool> KioskCache::hasDocument(const std::string& versionId) const {
  bool has = false;
  try {
    has = hasDocumentNow(*this, versionId, _readEntry(_path("current.json")));
  } catch (...) {
  }
  return readyFuture(has);
}

namespace {
Task<void> clearNow(std::string directory) {
  std::error_code ec;
  if (fs::is_directory(directory, ec)) {
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code rm;
      fs::remove_all(it->path(), rm);  // a link is removed, never followed
    }
  }
  co_return;
}
}  // namespace

// After the schedule writes already queued, so that none of them lands in a folder being emptied.
Future<void> KioskCache::clear() const {
  return scheduleWrites().enqueueVoid([directory = directory] { return clearNow(directory); });
}

Future<void> KioskCache::prune(const std::set<std::string>& keep) const {
  try {
    std::error_code ec;
    std::string docs = _path("docs");
    if (fs::is_directory(docs, ec)) {
      std::vector<fs::path> doomed;
      for (fs::directory_iterator it(docs, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        bool kept = endsWith(name, ".json") && !endsWith(name, ".part") &&
                    keep.count(name.substr(0, name.size() - 5)) > 0;
        if (!kept) doomed.push_back(it->path());
      }
      if (ec) return readyFuture();
      for (const auto& p : doomed) {
        fs::remove_all(p, ec);
        if (ec) return readyFuture();
      }
    }
    if (fileExists(_path("schedule.json"))) {
      for (const char* old : {"current.json", "previous.json"}) {
        fs::remove(_path(old), ec);
        if (ec) return readyFuture();
      }
    }
  } catch (...) {
  }
  return readyFuture();
}

}  // namespace lv
