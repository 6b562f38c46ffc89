// Verified asset download cache: turns an http(s) media URL into a local file that is proved by
// a JSON sidecar (URL, revision, size, SHA-256) and checked again on every use.
//
// Files, directly in the cache folder: "<name>" (the bytes as received), "<name>.json" (the
// sidecar), and while a download runs "<name>.part" and "<name>.json.part". The name is the
// SHA-256 of the URL plus the URL path's extension ("media" when it has none), so one URL is
// stored once whatever the revision; the sidecar says for which revision the copy was fetched,
// and a fetch under another revision downloads the URL again and replaces the copy.
//
// Every operation of one cache (fetch, retain, prune) runs after the previous one has finished;
// concurrent fetches of the same URL and revision share one download.
#pragma once

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/serial_chain.hpp"
#include "core/task.hpp"

namespace lv {

struct AssetFetchOptions {
  std::string revision;  // empty: none
  // After each received block: (bytes so far, declared length or -1). Not called for a copy
  // served from the cache.
  std::function<void(long long received, long long total)> onProgress;
};

// Why a fetch failed, as far as trying it again later goes: too little room on the disk (with
// the bytes the download asked room for, without the reserve it leaves free), the network, or
// something a later attempt does not change by itself (a refusal, an answer of the server).
struct AssetFetchFailure {
  enum class Cause { space, network, other };
  Cause cause = Cause::other;
  long long bytesNeeded = 0;
};
AssetFetchFailure assetFetchFailure(std::exception_ptr error);

struct AssetCacheLimits {
  long long maxAssetBytes = 2'147'483'648LL;     // one asset
  long long maxCacheBytes = 4'294'967'296LL;     // everything in the folder
  long long freeSpaceReserve = 536'870'912LL;    // left free on the disk after a download
};

class LinuxAssetCache {
 public:
  // The download policy: may a download of `destination` start now? The device settings
  // install theirs; until then every download is allowed.
  using DownloadPolicy = std::function<Task<bool>(std::string destination)>;

  // Without a folder the cache uses "<state folder>/trigger-cache", worked out at each use.
  explicit LinuxAssetCache(std::optional<std::string> directory = std::nullopt, AssetCacheLimits limits = {});
  ~LinuxAssetCache();
  LinuxAssetCache(const LinuxAssetCache&) = delete;
  LinuxAssetCache& operator=(const LinuxAssetCache&) = delete;

  static LinuxAssetCache& media();     // "<state folder>/media-cache": campaign and playlist media
  static LinuxAssetCache& instance();  // "<state folder>/trigger-cache": interactivity trigger media
  static void setDownloadPolicy(DownloadPolicy policy);  // null: allow every download

  // The URL itself when it is not an absolute http(s) URL; the path of a verified copy; none
  // when the download policy refuses; fails with a StateError ("Media HTTP <status>", "Asset
  // exceeds cache size limit", "Media cache limit reached; remove unused content",
  // "Insufficient space for media", "Incomplete media transfer"), an HttpError (network,
  // time-outs, refused redirects) or the error of the policy or of the free-space probe.
  Future<std::optional<std::string>> fetch(const std::string& url, AssetFetchOptions options = {});
  // The path of the copy stored for an http(s) URL while its sidecar still proves it, whatever
  // the revision it was fetched under; none otherwise. Downloads nothing.
  Future<std::optional<std::string>> verifiedCopy(const std::string& url);
  // Is there room on the cache's disk for downloads of `bytes` in all, with the free space every
  // download leaves? Fails with the error of the free-space probe.
  Future<bool> hasRoomFor(long long bytes);
  // Deletes every file of the folder that is neither the data file nor the sidecar of one of
  // these URLs (stray ".part" files included; subfolders are left alone).
  Future<void> retain(std::set<std::string> urls);
  // The same by local paths as fetch returned them: keeps those data files and their sidecars
  // and deletes every other file of the folder, so copies no longer used do not pile up. An
  // http(s) URL among them (an item whose download failed) keeps the copy stored for that URL,
  // whatever its revision.
  Future<void> prune(std::set<std::string> keepPaths);
  // Whether prune could keep a file for this text: only a URL (with its scheme's ':') or a path
  // (with a '/') names one. Content holds many texts that are neither, such as a text item's
  // line, and collecting those for a prune walks hundreds of thousands of them on the loop.
  // (find_first_of would look each byte up in the set with a call of its own.)
  static bool mayNameAFile(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == ':' || c == '/'; });
  }

  std::string directory() const;
  // The data file name of a URL ("<sha256 of the URL>.<extension>").
  static std::string fileName(const std::string& url);
  // The extension used in the file name: the URL path's last ".xyz" (1 to 8 letters or digits,
  // case kept), else "media".
  static std::string extensionOf(const std::string& url);

  // Tests: start the two process-wide caches afresh so they follow the current paths again.
  // Work queued on or suspended in the old ones ends without touching the new ones.
  static void resetInstancesForTests();

 private:
  // `alive` is the token of the cache the fetch was queued on: a renewal in the same storage
  // gives the new cache a token of its own, so the old fetch sees that it has ended.
  Task<std::optional<std::string>> fetchNow(std::string url, std::string revision,
                                            std::function<void(long long, long long)> onProgress,
                                            std::shared_ptr<bool> alive);
  Task<void> removeAllExcept(std::set<std::string> keepNames);

  std::optional<std::string> directory_;
  AssetCacheLimits limits_;
  std::map<std::string, Future<std::optional<std::string>>> inFlight_;
  SerialChain chain_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once this cache has ended
};

}  // namespace lv
