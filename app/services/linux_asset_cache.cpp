#include "services/linux_asset_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/crypto.hpp"
#include "core/file_digest.hpp"
#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/renewable_instance.hpp"
#include "core/state_error.hpp"
#include "core/text.hpp"
#include "platform/http_client.hpp"
#include "platform/process_runner.hpp"

namespace lv {

namespace {
constexpr long long kConnectMs = 15'000;
constexpr long long kResponseMs = 30'000;
constexpr long long kIdleReadMs = 30'000;
constexpr Millis kCommandTimeout{15'000};

Task<bool> allowEveryDownload(std::string) { co_return true; }

// A download that found too little room on the disk: the bytes it asked room for.
struct MediaSpaceShortage {
  long long bytesNeeded = 0;
};
class InsufficientMediaSpace : public StateError, public MediaSpaceShortage {
 public:
  explicit InsufficientMediaSpace(long long bytes) : StateError("Insufficient space for media") { bytesNeeded = bytes; }
};
class MediaDiskFull : public std::runtime_error, public MediaSpaceShortage {
 public:
  using std::runtime_error::runtime_error;
};

// A write that failed: the disk being full is told apart, as room may come back.
[[noreturn]] void throwWriteFailure(const std::string& path, int err) {
  const std::string text = "cannot write " + path + ": " + std::strerror(err);
  if (err == ENOSPC || err == EDQUOT) throw MediaDiskFull(text);
  throw std::runtime_error(text);
}

LinuxAssetCache::DownloadPolicy& policySlot() {
  static LinuxAssetCache::DownloadPolicy policy;
  return policy;
}

struct MediaCache {
  LinuxAssetCache operator()() const { return LinuxAssetCache(joinPath(Paths::get().stateDir, "media-cache")); }
};
struct TriggerCache {
  LinuxAssetCache operator()() const { return LinuxAssetCache(); }
};

RenewableInstance<LinuxAssetCache, MediaCache>& mediaSlot() {
  static RenewableInstance<LinuxAssetCache, MediaCache> c;
  return c;
}
RenewableInstance<LinuxAssetCache, TriggerCache>& triggerSlot() {
  static RenewableInstance<LinuxAssetCache, TriggerCache> c;
  return c;
}

// What is still queued on, or resumes in, a cache that has ended since.
constexpr const char* kCacheEnded = "the asset cache was started afresh";
Task<void> nothingLeftToDo() { co_return; }
Task<std::optional<std::string>> cacheEnded() {
  throw std::runtime_error(kCacheEnded);
  co_return std::nullopt;
}

// The path of an absolute http(s) URL, or nullopt for anything else.
std::optional<std::string> httpUrlPath(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::nullopt;
  std::string scheme = toLower(g_uri_get_scheme(uri));
  const char* host = g_uri_get_host(uri);
  std::optional<std::string> path;
  if ((scheme == "http" || scheme == "https") && host && *host) path = g_uri_get_path(uri);
  g_uri_unref(uri);
  return path;
}

struct FileEntry {
  std::string name;
  long long size;
};

// The plain files directly in a folder (no subfolders, links or other entries).
std::vector<FileEntry> listFiles(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) throw std::runtime_error("cannot list " + dir + ": " + std::strerror(errno));
  std::vector<FileEntry> out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::lstat(joinPath(dir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back({name, st.st_size});
  }
  closedir(d);
  return out;
}

// Available bytes on the disk of `dir`, from "df -Pk <dir>" (the fourth field of its last line).
Task<long long> availableBytes(std::string dir) {
  ProcessRequest request;
  request.argv = {"df", "-Pk", dir};
  request.timeout = kCommandTimeout;
  ProcessResult r = co_await ProcessRunner::instance().run(request);
  if (!r.ok()) {
    std::string why = r.stderrText.empty() ? r.error : r.stderrText;
    throw StateError(utf16Prefix("df: " + why, 300));
  }
  auto lines = splitText(trim(r.stdoutText), '\n');
  std::vector<std::string> fields = splitWhitespace(lines.back());
  if (fields.size() < 4) throw std::runtime_error("unexpected df output: " + lines.back());
  auto blocks = parseStrictInt(fields[3]);
  if (!blocks || fields[3].find_first_not_of("0123456789") != std::string::npos)
    throw std::runtime_error("unexpected df output: " + lines.back());
  co_return *blocks * 1024;
}

// Does the sidecar prove the data file for this URL and revision (any revision when none is
// named)? Reads the whole file.
Task<bool> copyIsValid(std::string dataPath, std::string sidecarPath, std::string url,
                       std::optional<std::string> revision) {
  auto text = readFileText(sidecarPath);
  if (!text) co_return false;
  auto record = parseJson(*text);
  if (!record || !record->is_object() || !fileExists(dataPath)) co_return false;
  const json& r = *record;
  if (!r.contains("url") || !r["url"].is_string() || r["url"].get<std::string>() != url) co_return false;
  std::string storedRevision;
  if (r.contains("revision") && !r["revision"].is_null()) {
    if (!r["revision"].is_string()) co_return false;
    storedRevision = r["revision"].get<std::string>();
  }
  if (revision && storedRevision != *revision) co_return false;
  if (!r.contains("size") || !r["size"].is_number_integer()) co_return false;
  long long size = r["size"].get<long long>();
  if (size != fileSize(dataPath) || size == 0) co_return false;
  if (!r.contains("sha256") || !r["sha256"].is_string()) co_return false;
  auto digest = co_await sha256OfFile(dataPath);
  co_return digest && *digest == r["sha256"].get<std::string>();
}

// The data file when its sidecar proves it for the URL under any revision (none: nothing to look at).
Task<std::optional<std::string>> provedCopyOf(std::string url, std::optional<std::string> dataPath) {
  if (!dataPath) co_return std::nullopt;
  const bool proved = co_await copyIsValid(*dataPath, *dataPath + ".json", url, std::nullopt);
  if (!proved) co_return std::nullopt;
  co_return dataPath;
}

void writeAllTo(int fd, const char* data, size_t n, const std::string& path) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throwWriteFailure(path, w < 0 ? errno : EIO);
    data += w;
    n -= static_cast<size_t>(w);
  }
}

// Writes a small file and flushes it to the storage device.
void writeSynced(const std::string& path, const std::string& text) {
  int fd = openFreshFile(path);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  try {
    writeAllTo(fd, text.data(), text.size(), path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  bool synced = ::fsync(fd) == 0;
  int err = errno;
  ::close(fd);
  if (!synced) throw std::runtime_error("cannot sync " + path + ": " + std::strerror(err));
}

void renameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw std::runtime_error("cannot rename " + from + ": " + std::strerror(errno));
}

// The ".part" files of one download: closed and removed when the attempt ends, however it ends.
struct PartFiles {
  std::string data;
  std::string sidecar;
  int fd = -1;
  ~PartFiles() {
    if (fd >= 0) ::close(fd);
    ::unlink(data.c_str());
    ::unlink(sidecar.c_str());
  }
};

Task<void> download(std::string url, std::string revision, std::string dataPath, std::string sidecarPath,
                    AssetCacheLimits limits, std::function<void(long long, long long)> onProgress) {
  PartFiles part{dataPath + ".part", sidecarPath + ".part"};
  // The free-space probe is a program start: it runs while the server answers, and its answer
  // is taken at its own step, so a refused response still fails with its own error first.
  const std::string dir = parentDir(dataPath);
  Future<long long> freeSpace = launch(availableBytes(dir));
  HttpRequest request;
  request.url = url;
  request.timeouts.connectMs = kConnectMs;
  request.timeouts.firstByteMs = kResponseMs;
  request.timeouts.betweenChunksMs = kIdleReadMs;
  request.followRedirects = true;  // never from https to http
  std::unique_ptr<HttpBodyStream> stream = co_await HttpClient::instance().open(request);
  const HttpResponse& head = stream->response();
  if (head.failed()) throw HttpError(head.errorKind, head.error);
  if (head.status != 200) throw StateError("Media HTTP " + std::to_string(head.status));
  const long long declared = head.contentLength;
  if (declared > limits.maxAssetBytes) throw StateError("Asset exceeds cache size limit");

  // The copy of the same name is replaced by this download, so it does not count.
  long long used = 0;
  for (const auto& f : listFiles(dir))
    if (f.name != baseName(dataPath) && f.name != baseName(sidecarPath)) used += f.size;
  const long long expected = declared > 0 ? declared : limits.maxAssetBytes;
  if (used + expected > limits.maxCacheBytes) throw StateError("Media cache limit reached; remove unused content");
  const long long available = co_await freeSpace;
  if (available < expected + limits.freeSpaceReserve) throw InsufficientMediaSpace(expected);

  // A disk that fills up while the file is written asks for the same room as the check above.
  try {
    part.fd = openFreshFile(part.data);
    if (part.fd < 0) throw std::runtime_error("cannot open " + part.data + ": " + std::strerror(errno));
    long long received = 0;
    for (;;) {
      HttpChunk chunk = co_await stream->read();
      if (chunk.empty()) {
        const HttpResponse& end = stream->response();
        // A body cut off early is incomplete even when no length was declared.
        if (end.errorKind == HttpErrorKind::truncated) throw StateError("Incomplete media transfer");
        if (end.failed()) throw HttpError(end.errorKind, end.error);
        break;
      }
      received += static_cast<long long>(chunk.size());
      if (received > limits.maxAssetBytes) throw StateError("Asset exceeds cache size limit");
      writeAllTo(part.fd, chunk.data(), chunk.size(), part.data);
      if (onProgress) onProgress(received, declared);
    }
    int fd = part.fd;
    part.fd = -1;
    if (::close(fd) != 0) throwWriteFailure(part.data, errno);
    if (received == 0 || (declared >= 0 && declared != received)) throw StateError("Incomplete media transfer");

    auto digest = co_await sha256OfFile(part.data);
    if (!digest) throw std::runtime_error("cannot read back " + part.data);
    ordered_json record;
    record["url"] = url;
    record["revision"] = revision;
    record["size"] = received;
    record["sha256"] = *digest;
    writeSynced(part.sidecar, encodeJson(record));
    renameOver(part.data, dataPath);  // the data file first: a crash in between leaves an invalid copy
    renameOver(part.sidecar, sidecarPath);
  } catch (MediaDiskFull& full) {
    full.bytesNeeded = expected;
    throw;
  }
}
}  // namespace

AssetFetchFailure assetFetchFailure(std::exception_ptr error) {
  using Cause = AssetFetchFailure::Cause;
  try {
    std::rethrow_exception(error);
  } catch (const MediaSpaceShortage& shortage) {
    return {Cause::space, shortage.bytesNeeded};
  } catch (const HttpError& http) {
    const HttpErrorKind kind = http.kind();
    const bool network = kind == HttpErrorKind::connect || kind == HttpErrorKind::timeout ||
                         kind == HttpErrorKind::io || kind == HttpErrorKind::truncated;
    return {network ? Cause::network : Cause::other, 0};
  } catch (const StateError& state) {
    return {state.message() == "Incomplete media transfer" ? Cause::network : Cause::other, 0};
  } catch (...) {
    return {};
  }
}

// ---------------------------------------------------------------- instances and policy
LinuxAssetCache::LinuxAssetCache(std::optional<std::string> directory, AssetCacheLimits limits)
    : directory_(std::move(directory)), limits_(limits) {}

LinuxAssetCache::~LinuxAssetCache() { *alive_ = false; }

LinuxAssetCache& LinuxAssetCache::media() { return mediaSlot().get(); }

LinuxAssetCache& LinuxAssetCache::instance() { return triggerSlot().get(); }

void LinuxAssetCache::resetInstancesForTests() {
  mediaSlot().renew();
  triggerSlot().renew();
}

void LinuxAssetCache::setDownloadPolicy(DownloadPolicy policy) { policySlot() = std::move(policy); }

std::string LinuxAssetCache::directory() const {
  return directory_ ? *directory_ : joinPath(Paths::get().stateDir, "trigger-cache");
}

// ---------------------------------------------------------------- names
std::string LinuxAssetCache::extensionOf(const std::string& url) {
  std::string path;
  if (auto p = httpUrlPath(url)) {
    path = *p;
  } else {
    path = url.substr(0, url.find_first_of("?#"));
  }
  auto dot = path.rfind('.');
  if (dot == std::string::npos) return "media";
  std::string ext = path.substr(dot + 1);
  bool ok = !ext.empty() && ext.size() <= 8;
  for (unsigned char c : ext) ok = ok && c < 0x80 && std::isalnum(c);
  return ok ? ext : "media";
}

std::string LinuxAssetCache::fileName(const std::string& url) { return sha256Hex(url) + "." + extensionOf(url); }

// ---------------------------------------------------------------- operations
Future<std::optional<std::string>> LinuxAssetCache::fetch(const std::string& url, AssetFetchOptions options) {
  const std::string key = options.revision.empty() ? url : options.revision + "\n" + url;
  if (auto it = inFlight_.find(key); it != inFlight_.end()) return it->second;
  auto result = chain_.enqueue<std::optional<std::string>>(
      [this, alive = alive_, url, revision = options.revision, progress = options.onProgress] {
        return *alive ? fetchNow(url, revision, progress, alive) : cacheEnded();
      });
  inFlight_[key] = result;
  result.onDone([this, alive = alive_, key] {
    if (*alive) inFlight_.erase(key);
  });
  return result;
}

Task<std::optional<std::string>> LinuxAssetCache::fetchNow(std::string url, std::string revision,
                                                           std::function<void(long long, long long)> onProgress,
                                                           std::shared_ptr<bool> alive) {
  if (!httpUrlPath(url)) co_return url;
  const AssetCacheLimits limits = limits_;
  const std::string dir = directory();
  if (!makeDirs(dir)) throw std::runtime_error("cannot create " + dir + ": " + std::strerror(errno));
  const std::string dataPath = joinPath(dir, fileName(url));
  const std::string sidecarPath = dataPath + ".json";
  if (co_await copyIsValid(dataPath, sidecarPath, url, revision)) co_return dataPath;

  DownloadPolicy policy = policySlot() ? policySlot() : DownloadPolicy(allowEveryDownload);
  bool allowed = co_await policy(url);
  if (!*alive) throw std::runtime_error(kCacheEnded);
  if (!allowed) co_return std::nullopt;
  co_await download(url, revision, dataPath, sidecarPath, limits, onProgress);
  co_return dataPath;
}

Future<std::optional<std::string>> LinuxAssetCache::verifiedCopy(const std::string& url) {
  return chain_.enqueue<std::optional<std::string>>([this, alive = alive_, url] {
    const bool looked = *alive && httpUrlPath(url);
    return provedCopyOf(url, looked ? std::optional(joinPath(directory(), fileName(url))) : std::nullopt);
  });
}

Future<bool> LinuxAssetCache::hasRoomFor(long long bytes) {
  const long long reserve = limits_.freeSpaceReserve;
  return launch([](std::string dir, long long wanted) -> Task<bool> {
    const long long available = co_await availableBytes(dir);
    co_return available >= wanted;
  }(directory(), bytes + reserve));
}

Future<void> LinuxAssetCache::retain(std::set<std::string> urls) {
  std::set<std::string> keep;
  for (const auto& url : urls) {
    keep.insert(fileName(url));
    keep.insert(fileName(url) + ".json");
  }
  return chain_.enqueueVoid([this, alive = alive_, keep] { return *alive ? removeAllExcept(keep) : nothingLeftToDo(); });
}

Future<void> LinuxAssetCache::prune(std::set<std::string> keepPaths) {
  std::set<std::string> keep;
  std::string dir = directory();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  for (const auto& entry : keepPaths) {
    if (!mayNameAFile(entry)) continue;
    // An item whose fetch failed still names its URL: the copy stored for that URL (of an
    // earlier revision) is kept, so a failed download never costs a good copy.
    std::string name;
    if (httpUrlPath(entry))
      name = fileName(entry);
    else if (parentDir(entry) == dir)
      name = baseName(entry);
    else
      continue;  // not a file of this cache
    keep.insert(name);
    keep.insert(name + ".json");
  }
  return chain_.enqueueVoid([this, alive = alive_, keep] { return *alive ? removeAllExcept(keep) : nothingLeftToDo(); });
}

Task<void> LinuxAssetCache::removeAllExcept(std::set<std::string> keepNames) {
  const std::string dir = directory();
  if (!dirExists(dir)) co_return;
  for (const auto& f : listFiles(dir)) {
    if (keepNames.count(f.name)) continue;
    std::string path = joinPath(dir, f.name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw std::runtime_error("cannot delete " + path + ": " + std::strerror(errno));
  }
}

}  // namespace lv
