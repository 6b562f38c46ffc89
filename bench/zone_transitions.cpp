// Zone rendering costs under Xvfb, in a real 1920 x 1080 window:
//   fade, slide: frame times (GTK frame clock) while a full-screen zone changes between two
//                1080p images with a 500 ms cross-fade or slide; dropped frames are intervals
//                longer than 1.5 frames of 60 Hz. The first frame of the incoming element is
//                split into its layout and paint phases (the paint includes waiting for the X
//                server). The zone's fade-out before the switch is reported on its own line.
//   idle:        CPU of the process over 60 s with four image zones whose items last longer
//                than the window ("static"), and again with items of the default 15 s.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build/bench/bench_zone_transitions [fade|slide|idle]
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "views/campaign_view/campaign_view.hpp"

#include "target_row.hpp"

namespace {

using lv::ordered_json;

std::string gradientPng(const std::string& path, int hue) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1920, 1080);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      guchar* p = px + y * stride + x * 3;
      p[0] = static_cast<guchar>((x * 255 / 1920 + hue) & 255);
      p[1] = static_cast<guchar>((y * 255 / 1080) & 255);
      p[2] = static_cast<guchar>(((x ^ y) + hue * 3) & 255);
    }
  gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);
  return path;
}

ordered_json image(const std::string& id, const std::string& path, int duration, const std::string& transition) {
  return {{"id", id}, {"item_id", id}, {"mediaType", "image"}, {"mediaUrl", path},
          {"settings", {{"duration", duration}, {"transition", transition}}}};
}

ordered_json zone(int id, int x, int y, int w, int h, ordered_json items) {
  return {{"id", id}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"mediaItems", std::move(items)}};
}

struct Bench {
  GtkWidget* window = nullptr;
  lv::CampaignView* view = nullptr;
};

Bench open(const ordered_json& campaign) {
  Bench b;
  lv::CampaignList list{lv::Campaign::fromJson(campaign)};
  lv::campaign_view::PlaybackContext ctx;
  ctx.campaigns = [list] { return list; };
  b.view = new lv::CampaignView(std::move(ctx));
  b.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(b.window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(b.window), 1920, 1080);
  gtk_window_move(GTK_WINDOW(b.window), 0, 0);
  gtk_container_add(GTK_CONTAINER(b.window), b.view->widget());
  gtk_widget_show_all(b.window);
  return b;
}

// Runs the main loop (blocking, as the player does) for the given time.
void runFor(int ms) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(static_cast<guint>(ms), +[](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

struct FrameLog {
  gint64 begin = 0;
  gint64 layout = 0, paint = 0;
  std::vector<std::pair<gint64, gint64>> frames;  // begin, end
  std::vector<std::pair<gint64, gint64>> phases;  // layout start, paint start
};

void frameTimes(const char* name, const std::string& transition, const std::string& a, const std::string& b) {
  ordered_json campaign = {{"campaign_id", "bench"},
                           {"zones", {zone(1, 0, 0, 1920, 1080, {image("a", a, 1, transition), image("b", b, 60, transition)})}}};
  Bench bench = open(campaign);
  runFor(300);  // first frames, image decoding
  GdkFrameClock* clock = gtk_widget_get_frame_clock(bench.window);
  FrameLog log;
  gulong h1 = g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer p) {
                                 static_cast<FrameLog*>(p)->begin = g_get_monotonic_time();
                               }), &log);
  gulong h2 = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer p) {
                                 auto* l = static_cast<FrameLog*>(p);
                                 if (l->begin) {
                                   l->frames.emplace_back(l->begin, g_get_monotonic_time());
                                   l->phases.emplace_back(l->layout, l->paint);
                                 }
                               }), &log);
  gulong h3 = g_signal_connect(clock, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer p) {
                                 static_cast<FrameLog*>(p)->layout = g_get_monotonic_time();
                               }), &log);
  gulong h4 = g_signal_connect(clock, "paint", G_CALLBACK(+[](GdkFrameClock*, gpointer p) {
                                 static_cast<FrameLog*>(p)->paint = g_get_monotonic_time();
                               }), &log);
  // The item ends after 1 s; 500 ms of fade-out; then 500 ms of transition (and fade-in).
  lv::campaign_view::ZoneView* z = nullptr;
  gint64 fadeOutStart = 0, transitionStart = 0, transitionEnd = 0;
  gint64 end = g_get_monotonic_time() + 3'000'000;
  while (g_get_monotonic_time() < end) {
    g_main_context_iteration(nullptr, TRUE);
    if (!z && bench.view->zones()) z = bench.view->zones()->find("bench_1");
    if (z && !fadeOutStart && z->shownOpacity() < 1.0) fadeOutStart = g_get_monotonic_time();
    if (z && !transitionStart && z->switcher().elementCount() > 1) transitionStart = g_get_monotonic_time();
    if (z && transitionStart && !transitionEnd && z->switcher().elementCount() == 1) transitionEnd = g_get_monotonic_time();
  }
  g_signal_handler_disconnect(clock, h1);
  g_signal_handler_disconnect(clock, h2);
  g_signal_handler_disconnect(clock, h3);
  g_signal_handler_disconnect(clock, h4);
  // The zone's fade-out before the switch (the item has ended; the next one is not on screen),
  // from the frame under way when it began.
  std::vector<double> fadeOut;
  for (auto [b, e] : log.frames)
    if (fadeOutStart && e > fadeOutStart && b < transitionStart) fadeOut.push_back((e - b) / 1000.0);
  std::vector<double> durations, intervals;
  double firstLayout = -1, firstPaint = -1;
  gint64 last = 0;
  int dropped = 0;
  for (size_t i = 0; i < log.frames.size(); ++i) {
    auto [b, e] = log.frames[i];
    if (b < transitionStart || (transitionEnd && b > transitionEnd)) continue;
    if (durations.empty()) {
      // Where the first frame's time goes: before the layout phase (events, the element's
      // creation), the layout (sizes), the paint.
      auto [layout, paint] = log.phases[i];
      if (layout >= b && paint >= layout) {
        firstLayout = (paint - layout) / 1000.0;
        firstPaint = (e - paint) / 1000.0;
      }
    }
    durations.push_back((e - b) / 1000.0);
    if (last) {
      double gap = (b - last) / 1000.0;
      intervals.push_back(gap);
      if (gap > 1.5 * 1000.0 / 60) ++dropped;
    }
    last = b;
  }
  double first = durations.empty() ? 0 : durations.front();
  std::sort(durations.begin(), durations.end());
  auto pct = [&](double p) { return durations.empty() ? 0 : durations[std::min(durations.size() - 1, size_t(p * durations.size()))]; };
  double maxGap = intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
  int over20 = static_cast<int>(std::count_if(durations.begin(), durations.end(), [](double d) { return d > 20; }));
  int overFrame = static_cast<int>(std::count_if(durations.begin(), durations.end(), [](double d) { return d >= 16.7; }));
  std::fprintf(stderr, "%-6s transition %.0f ms: %zu frames, frame time median %.1f ms, p90 %.1f ms, max %.1f ms, "
              "frames over 20 ms: %d (of 16.7 ms and more: %d), longest interval %.1f ms, dropped frames: %d; first frame (new element drawn "
              "for the first time) %.1f ms\n",
              name, (transitionEnd - transitionStart) / 1000.0, durations.size(), pct(0.5), pct(0.9),
              durations.empty() ? 0 : durations.back(), over20, overFrame, maxGap, dropped, first);
  if (!fadeOut.empty())
    std::fprintf(stderr, "%-6s zone fade-out before the switch: %zu frames, first %.1f ms, slowest %.1f ms\n", name,
                 fadeOut.size(), fadeOut.front(), *std::max_element(fadeOut.begin(), fadeOut.end()));
  if (firstLayout >= 0)
    std::fprintf(stderr, "%-6s first frame: layout %.1f ms, paint %.1f ms\n", name, firstLayout, firstPaint);
  // The target covers the first frame too: the incoming element is drawn before its fade starts.
  const double slowest = durations.empty() ? 0 : durations.back();
  lvbench::printTargetRow(stderr, std::string(name) + " transition: slowest frame, the first included",
                          lvbench::valueText(slowest, " ms"), "< 16.7 ms", !durations.empty() && slowest < 16.7);
  gtk_widget_destroy(bench.window);
  runFor(100);
}

int idleSeconds() {
  const char* s = g_getenv("IDLE_SECONDS");
  return s ? std::max(1, atoi(s)) : 60;
}

// CPU seconds of the X server of $DISPLAY (Xvfb does the compositing), -1 when not found.
double serverCpuSeconds() {
  const char* display = g_getenv("DISPLAY");
  if (!display) return -1;
  std::string want = std::string(display);
  GDir* proc = g_dir_open("/proc", 0, nullptr);
  if (!proc) return -1;
  double result = -1;
  while (const char* pid = g_dir_read_name(proc)) {
    if (!g_ascii_isdigit(pid[0])) continue;
    gchar* cmdline = nullptr;
    gsize len = 0;
    if (!g_file_get_contents((std::string("/proc/") + pid + "/cmdline").c_str(), &cmdline, &len, nullptr)) continue;
    std::vector<std::string> args;
    for (gsize i = 0; i < len; i += strlen(cmdline + i) + 1) args.emplace_back(cmdline + i);
    g_free(cmdline);
    if (args.size() < 2 || !g_str_has_suffix(args[0].c_str(), "Xvfb") ||
        std::find(args.begin(), args.end(), want) == args.end())
      continue;
    gchar* stat = nullptr;
    if (!g_file_get_contents((std::string("/proc/") + pid + "/stat").c_str(), &stat, nullptr, nullptr)) continue;
    const char* rest = strrchr(stat, ')');
    unsigned long utime = 0, stime = 0;
    if (rest && sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
      result = static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
    g_free(stat);
    break;
  }
  g_dir_close(proc);
  return result;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void idleCpu(const char* name, const std::vector<std::string>& pngs, int duration) {
  ordered_json zones = ordered_json::array();
  for (int i = 0; i < 4; ++i)
    zones.push_back(zone(i + 1, (i % 2) * 960, (i / 2) * 540, 960, 540,
                         {image("img" + std::to_string(i), pngs[i % pngs.size()], duration, "fade")}));
  Bench bench = open({{"campaign_id", "idle"}, {"zones", zones}});
  runFor(2000);
  int frames = 0;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(bench.window);
  gulong h = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer p) { ++*static_cast<int*>(p); }),
                              &frames);
  double c0 = cpuSeconds(), s0 = serverCpuSeconds();
  gint64 t0 = g_get_monotonic_time();
  runFor(idleSeconds() * 1000);
  double used = cpuSeconds() - c0, server = serverCpuSeconds() - s0;
  double wall = (g_get_monotonic_time() - t0) / 1e6;
  g_signal_handler_disconnect(clock, h);
  std::fprintf(stderr,
               "idle   four image zones, %s: CPU %.2f %% of one core over %.0f s (%d frames painted); "
               "X server %.2f %%\n",
               name, 100.0 * used / wall, wall, frames, s0 < 0 ? -1.0 : 100.0 * server / wall);
  gtk_widget_destroy(bench.window);
  runFor(100);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  std::string mode = argc > 1 ? argv[1] : "all";
  gchar* dir = g_dir_make_tmp("zone-bench-XXXXXX", nullptr);
  std::string a = gradientPng(std::string(dir) + "/a.png", 0);
  std::string b = gradientPng(std::string(dir) + "/b.png", 90);
  // The zone loop's console lines go to standard output; the results go to standard error.
  if (!freopen("/dev/null", "w", stdout)) return 1;
  if (mode == "all" || mode == "fade") frameTimes("fade", "fade", a, b);
  if (mode == "all" || mode == "slide") frameTimes("slide", "slide", a, b);
  if (mode == "all" || mode == "idle") {
    idleCpu("items longer than the window", {a, b}, 600);
    idleCpu("items of 15 s", {a, b}, 15);
  }
  g_unlink(a.c_str());
  g_unlink(b.c_str());
  g_rmdir(dir);
  g_free(dir);
  return 0;
}
