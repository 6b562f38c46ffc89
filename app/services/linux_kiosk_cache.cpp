#include "services/linux_kiosk_cache.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace lv {

namespace fs = std::filesystem;

namespace {
std::runtime_error fileError(const std::string& what, const std::string& path, int err) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

bool hasDocumentNow(const KioskCache& cache, const std::string& versionId) {
  if (KioskApproval::_safeId(versionId) && fileExists(cache._path("docs/" + versionId + ".json"))) return true;
  auto legacy = cache._readEntry(cache._path("current.json"));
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

Future<void> KioskCache::saveSchedule(const KioskScheduleSet& set) const {
  try {
    _write(_path("schedule.json"), encodeJson(set.toJson()));
    return readyFuture();
  } catch (...) {
    Completer<void> c;
    c.fail(std::current_exception());
    return c.future();
  }
}

Future<std::optional<KioskScheduleSet>> KioskCache::readSchedule() const {
  std::optional<KioskScheduleSet> result;
  try {
    std::string file = _path("schedule.json");
    if (fileExists(file)) {
      auto text = readFileText(file);
      auto value = text ? parseJson(*text) : std::nullopt;
      if (value) result = KioskScheduleSet::fromJson(*value);
    } else if (auto legacy = _readEntry(_path("current.json"))) {
      KioskScheduleSet set;
      KioskScheduleEntry e;
      e.payload = legacy->payload;
      set.campaigns.push_back(e);
      result = set;
    }
  } catch (...) {
    result.reset();
  }
  return readyFuture(result);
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
    has = hasDocumentNow(*this, versionId);
  } catch (...) {
  }
  return readyFuture(has);
}

Future<void> KioskCache::clear() const {
  std::error_code ec;
  if (fs::is_directory(directory, ec)) {
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code rm;
      fs::remove_all(it->path(), rm);  // a link is removed, never followed
    }
  }
  return readyFuture();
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
