#include "support/file_renames.hpp"

#include <stdexcept>

#include "core/paths.hpp"

namespace lvtest {

FileRenames::FileRenames(const std::string& folder, std::string name) : name_(std::move(name)) {
  lv::makeDirs(folder);
  GFile* dir = g_file_new_for_path(folder.c_str());
  monitor_ = g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(dir);
  if (!monitor_) throw std::runtime_error("cannot watch " + folder);
  g_signal_connect(monitor_, "changed", G_CALLBACK(&FileRenames::onChanged), this);
}

FileRenames::~FileRenames() {
  g_signal_handlers_disconnect_by_data(monitor_, this);
  g_object_unref(monitor_);
}

void FileRenames::onChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
  auto* self = static_cast<FileRenames*>(data);
  gchar* name = g_file_get_basename(other ? other : file);
  if (event == G_FILE_MONITOR_EVENT_RENAMED && self->name_ == name) ++self->count_;
  g_free(name);
}

}  // namespace lvtest
