// How much pages may keep on disk (IndexedDB, caches, local storage): they share the player's
// disk with its own state files, so no page may fill it.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <string>

namespace lv {

// Bytes one origin may store, and all pages together.
inline constexpr uint64_t kPageOriginStorageBytes = 256ull << 20;
inline constexpr uint64_t kPageStorageTotalBytes = 1ull << 30;

// The engine takes its limits as shares of the volume that holds the pages' data: those amounts
// as shares of the volume under `folder`, and never more than a twentieth (one origin) or a
// tenth (all pages) of it. A volume that cannot be measured gives those largest shares.
struct PageStorageRatios {
  double origin = 0.05;
  double total = 0.10;
};
PageStorageRatios pageStorageRatios(const std::string& folder);

// The engine keeps each file (Blob) a page puts into IndexedDB in a file of its own beside the
// database, and counts only the database against the quota. What the pages' databases hold on
// disk, files included: per origin, by the engine's name of the origin ("http_host_port"), and
// in all. An origin's bytes are those of its own databases and of the frames of other origins
// inside its pages (which it partitions), and those of its frames inside other origins' pages.
struct PageDatabaseBytes {
  std::map<std::string, uint64_t> perOrigin;
  uint64_t total = 0;
};
// dataFolder: the engine's base data folder.
PageDatabaseBytes pageDatabaseBytes(const std::string& dataFolder);

// Puts the file bound into the view's every frame: a put, add or cursor update whose value
// holds files is refused with QuotaExceededError once those files would take the origin past
// kPageOriginStorageBytes or all pages past kPageStorageTotalBytes, counted from what is on
// disk when the document begins and what its frames put since; nothing of it is written. Called
// when the view is made and again before each load of its main frame, so that a page loaded
// again counts what it stored before.
void boundPageDatabaseFiles(GtkWidget* webView, const std::string& dataFolder);
// The script itself, for the bytes on disk given.
std::string pageDatabaseBoundScript(const PageDatabaseBytes& held);

}  // namespace lv
