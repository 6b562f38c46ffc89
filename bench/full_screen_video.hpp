#pragma once
// For the media benchmarks that compare the player with mpv: each shows a clip full screen on the
// X display, looping, without sound, in the same run.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/video_player.hpp"
#include "support/child_ending.hpp"

#include "child_programs.hpp"

namespace lvbench {

inline GtkWidget* fullScreenWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
  gtk_window_fullscreen(GTK_WINDOW(window));
  return window;
}

// The player's video backend on the clip in a full-screen window: opened (within 20 s), looping
// and playing unless playing() says otherwise. The video is disposed and the window destroyed
// with it.
class FullScreenVideo {
 public:
  explicit FullScreenVideo(const std::string& path)
      : window_(fullScreenWindow()), video_(lv::VideoBackend::instance().createFile(path)), frames_(video_->frameView()) {
    if (!frames_) return;
    gtk_container_add(GTK_CONTAINER(window_), frames_);
    gtk_widget_show_all(window_);
    bool opened = false, failed = false;
    lv::Future<void> init = video_->initialize();
    init.onDone([&] { (init.failed() ? failed : opened) = true; });
    for (int i = 0; i < 4000 && !opened && !failed; ++i) runLoopFor(5);
    if (!opened) return;
    (void)video_->setLooping(true);
    (void)video_->play();
    playing_ = true;
  }
  ~FullScreenVideo() {
    (void)video_->dispose();
    gtk_widget_destroy(window_);
    runLoopFor(500);
  }
  FullScreenVideo(const FullScreenVideo&) = delete;
  FullScreenVideo& operator=(const FullScreenVideo&) = delete;
  bool playing() const { return playing_; }
  GtkWidget* frames() const { return frames_; }

 private:
  GtkWidget* window_;
  std::shared_ptr<lv::VideoController> video_;
  GtkWidget* frames_;
  bool playing_ = false;
};

// mpv showing the file full screen, looping, without sound, with these options besides; 0 when
// it cannot be started. End it with endMpv.
inline GPid startMpv(const std::string& path, const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {"mpv", "--vo=x11", "--hwdec=no", "--fs", "--loop-file=inf", "--no-audio",
                                   "--no-osc", "--really-quiet"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path);
  std::vector<const gchar*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv.data()), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid, nullptr))
    return 0;
  return pid;
}

inline void endMpv(GPid pid) {
  lvtest::endChild(pid);
  g_spawn_close_pid(pid);
}

}  // namespace lvbench
