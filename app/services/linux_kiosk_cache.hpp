// The kiosk folder "<state>/kiosk": the schedule in force ("schedule.json") and one file per
// stored runtime document ("docs/<version_id>.json"). Files of an older layout ("current.json",
// "previous.json") are read and removed by pruning. Writes go through "<file>.part" and a rename.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "core/shared_text.hpp"
#include "core/task.hpp"
#include "services/linux_kiosk_model.hpp"

namespace lv {

struct KioskCacheEntry {
  KioskPayload payload;
};

// The stored schedule as read back: the set, the text it is stored as, and the version ids of its
// campaigns whose documents are stored.
struct KioskStoredSchedule {
  KioskScheduleSet set;
  SharedText text;
  std::set<std::string> storedVersionIds;
};

class KioskCache {
 public:
  explicit KioskCache(std::string directory) : directory(std::move(directory)) {}
  // The kiosk folder under the player's state folder.
  static KioskCache standard();

  // The text a schedule set is stored as.
  static std::string scheduleText(const KioskScheduleSet& set);
  // Fails with the write error.
  Future<void> saveSchedule(const KioskScheduleSet& set) const;
  // Writes a schedule's stored text (a long one on a worker thread), one schedule write after
  // another; fails with the write error.
  Future<void> saveScheduleText(SharedText text) const;
  // None when nothing usable is stored; never fails.
  Future<std::optional<KioskScheduleSet>> readSchedule() const;
  // The same, read, decoded and checked for stored documents on a worker thread.
  Future<std::optional<KioskStoredSchedule>> readStoredSchedule() const;
  // Fails with "unsafe version id" or the write error.
  Future<void> saveDocument(const KioskPayload& payload, const std::string& text) const;
  Future<bool> hasDocument(const std::string& versionId) const;
  // Deletes everything inside the folder; never fails.
  Future<void> clear() const;
  // Deletes documents of versions not in keep, leftovers and the older layout; never fails.
  Future<void> prune(const std::set<std::string>& keep) const;

  std::string directory;

  std::string _path(const std::string& name) const { return directory + "/" + name; }
  std::optional<KioskCacheEntry> _readEntry(const std::string& file) const;
  static void _write(const std::string& file, const std::string& text);
};

}  // namespace lv
