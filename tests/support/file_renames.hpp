// Counts how often a file of one name in a folder is renamed into place, as the file system
// reports it: a file written atomically lands by a rename, so this counts its writes.
#pragma once

#include <gio/gio.h>

#include <string>

namespace lvtest {

class FileRenames {
 public:
  // Creates the folder when it is missing.
  FileRenames(const std::string& folder, std::string name);
  ~FileRenames();
  FileRenames(const FileRenames&) = delete;
  FileRenames& operator=(const FileRenames&) = delete;

  // The renames reported so far; reports come through the main loop, a little after the fact.
  int count() const { return count_; }

 private:
  static void onChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self);
  std::string name_;
  GFileMonitor* monitor_ = nullptr;
  int count_ = 0;
};

}  // namespace lvtest
