// How much pages may keep on disk (IndexedDB, caches, local storage): they share the player's
// disk with its own state files, so no page may fill it.
#pragma once

#include <cstdint>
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

}  // namespace lv
