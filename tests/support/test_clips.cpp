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

bool ffmpegMake(const std::string& out, const std::vector<std::string>& arguments) {
  std::vector<const gchar*> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  for (const auto& a : arguments) argv.push_back(a.c_str());
  argv.push_back(out.c_str());
  argv.push_back(nullptr);
  gint status = -1;
  return g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      nullptr, nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

const std::string& madeOnce(const std::string& name, const std::vector<std::string>& arguments) {
  static std::map<std::string, std::string> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  std::string out = clipFolder().dir + "/" + name;
  return made[name] = ffmpegMake(out, arguments) ? out : "";
}

const std::string& clip(const std::string& name, const std::string& source, double seconds, int kbps) {
  return madeOnce(name, {"-f", "lavfi", "-i", source, "-t", std::to_string(seconds), "-an", "-c:v", "mpeg4", "-b:v",
                         std::to_string(kbps) + "k", "-g", "25", "-movflags", "+faststart", "-threads", "1"});
}

}  // namespace lvtest
