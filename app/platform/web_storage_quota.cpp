#include "platform/web_storage_quota.hpp"

#include <sys/statvfs.h>

#include <algorithm>

namespace lv {

PageStorageRatios pageStorageRatios(const std::string& folder) {
  PageStorageRatios ratios;
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) != 0) return ratios;
  const double capacity = static_cast<double>(volume.f_blocks) * static_cast<double>(volume.f_frsize);
  if (capacity <= 0) return ratios;
  ratios.origin = std::min(ratios.origin, static_cast<double>(kPageOriginStorageBytes) / capacity);
  ratios.total = std::min(ratios.total, static_cast<double>(kPageStorageTotalBytes) / capacity);
  return ratios;
}

}  // namespace lv
