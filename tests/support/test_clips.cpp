#include "support/test_clips.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <map>

namespace lvtest {

namespace {

struct ClipFolder {
  std::string dir;
  ClipFolder() {
    gchar* made = g_dir_make_tmp("lumenvia-clips-XXXXXX", nullptr);
    dir = made ? made : "";
    g_free(made);
  }
  ~ClipFolder() {
    if (dir.empty()) return;
    GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
    if (d) {
      while (const gchar* name = g_dir_read_name(d)) g_remove((dir + "/" + name).c_str());
      g_dir_close(d);
    }
    g_rmdir(dir.c_str());
  }
};

ClipFolder& clipFolder() {
  static ClipFolder folder;
  return folder;
}

}  // namespace

const std::string& clip(const std::string& name, const std::string& source, double seconds, int kbps) {
  static std::map<std::string, std::string> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  std::string out = clipFolder().dir + "/" + name;
  const std::string length = std::to_string(seconds), rate = std::to_string(kbps) + "k";
  const gchar* argv[] = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source.c_str(),
                         "-t", length.c_str(), "-an", "-c:v", "mpeg4", "-b:v", rate.c_str(), "-g", "25",
                         "-movflags", "+faststart", "-threads", "1", out.c_str(), nullptr};
  gint status = -1;
  bool ok = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                         nullptr, &status, nullptr) &&
            g_spawn_check_wait_status(status, nullptr);
  return made[name] = ok ? out : "";
}

}  // namespace lvtest
