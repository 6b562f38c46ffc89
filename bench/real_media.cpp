// Media as customers bring it, by the player's own elements in a full-screen 1920 x 1080 window
// and by mpv (--vo=x11 --hwdec=no --fs) on the same file: the memory (PSS, peak and mean) and
// processor time of 4K and 1080p H.264 clips and of the 4K clip tagged as turned a quarter, and the processor time of a 20 MB animated GIF
// shown for ten seconds and of the twenty seconds after it, while a still picture shows and the
// GIF is decoded ahead of its next turn (as a zone of the two does). The player's figures are
// this program's own (its elements run in it; no web process is involved).
// Run: xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build/bench/bench_real_media [seconds]
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "platform/video_frame_view.hpp"
#include "platform/video_player.hpp"
#include "views/campaign_view/picture_preparation.hpp"
#include "support/test_clips.hpp"
#include "views/campaign_view/picture_view.hpp"

#include "full_screen_video.hpp"
#include "target_row.hpp"

namespace {

constexpr double kPssTargetRatio = 1.2;          // 4K: the player's PSS at most this times mpv's
constexpr double kAfterGifTargetSeconds = 1.0;   // processor time in the 20 s after the GIF's turn
constexpr int kGifItemSeconds = 10, kAfterGifSeconds = 20;

using lvbench::runLoopFor;
using lvbench::endMpv;
using lvbench::FullScreenVideo;
using lvbench::fullScreenWindow;
using lvbench::startMpv;

// The file ffmpeg made from the arguments; nullopt when it could not.
std::optional<std::string> ffmpegMade(const std::string& path, const std::vector<std::string>& arguments) {
  if (!lvtest::ffmpegMake(path, arguments)) return std::nullopt;
  return path;
}

long pssKiB(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return -1;
}

// Processor time (user and system) the process used so far, seconds; -1 when unknown.
double cpuSeconds(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {  // field 3 is the state
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) {
      stime = std::atof(field.c_str());
      break;
    }
  }
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Usage {
  double framesPerSecond = -1;  // painted over the window (the player)
  double cpuPercent = -1;  // of one core
  double cpuSeconds = -1;
  double peakPssMiB = -1, meanPssMiB = -1;
};

// Samples the process every half second for `seconds` while the main loop runs.
Usage measure(const std::string& pid, int seconds) {
  const double cpuBefore = cpuSeconds(pid);
  const gint64 start = g_get_monotonic_time();
  double peak = 0, sum = 0;
  int samples = 0;
  while (g_get_monotonic_time() - start < gint64(seconds) * 1000000) {
    runLoopFor(500);
    const long pss = pssKiB(pid);
    if (pss < 0) continue;
    peak = std::max(peak, pss / 1024.0);
    sum += pss / 1024.0;
    ++samples;
  }
  const double elapsed = (g_get_monotonic_time() - start) / 1e6;
  Usage u;
  u.cpuSeconds = cpuSeconds(pid) - cpuBefore;
  u.cpuPercent = 100.0 * u.cpuSeconds / elapsed;
  if (samples > 0) {
    u.peakPssMiB = peak;
    u.meanPssMiB = sum / samples;
  }
  return u;
}

// The player's video backend looping the clip full screen, measured after two seconds of play.
std::optional<Usage> playerVideo(const std::string& path, int seconds) {
  FullScreenVideo video(path);
  if (!video.playing()) return std::nullopt;
  runLoopFor(2000);
  const std::uint64_t before = lv::videoFrameCounts(video.frames()).painted;
  const gint64 start = g_get_monotonic_time();
  Usage usage = measure("self", seconds);
  usage.framesPerSecond =
      (lv::videoFrameCounts(video.frames()).painted - before) / ((g_get_monotonic_time() - start) / 1e6);
  return usage;
}

// mpv playing the file full screen (looping), measured after three seconds.
std::optional<Usage> mpvPlaying(const std::string& path, int seconds) {
  const GPid pid = startMpv(path);
  if (!pid) return std::nullopt;
  runLoopFor(3000);
  const Usage u = measure(std::to_string(pid), seconds);
  const bool ran = waitpid(pid, nullptr, WNOHANG) == 0;
  endMpv(pid);
  if (!ran || u.peakPssMiB < 0) return std::nullopt;
  return u;
}

struct GifFigures {
  double itemSeconds = -1;   // processor time while the GIF shows
  double afterSeconds = -1;  // and in the time after it
};

// The GIF's item, then a still picture while the GIF is decoded ahead of its next turn.
GifFigures playerGif(const std::string& gif, const std::string& still) {
  using namespace lv::campaign_view;
  GtkWidget* window = fullScreenWindow();
  gtk_widget_show_all(window);
  runLoopFor(500);
  GifFigures f;
  const double start = cpuSeconds("self");
  GtkWidget* view = pictureViewForFile(gif, PictureOptions{PictureFit::contain});
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  runLoopFor(kGifItemSeconds * 1000);
  f.itemSeconds = cpuSeconds("self") - start;
  const double after = cpuSeconds("self");
  gtk_widget_destroy(view);
  view = pictureViewForFile(still, PictureOptions{PictureFit::contain});
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  preparePicture(gif, PictureFit::contain, 1920, 1080);
  runLoopFor(kAfterGifSeconds * 1000);
  f.afterSeconds = cpuSeconds("self") - after;
  gtk_widget_destroy(window);
  dropPreparedPictures();
  runLoopFor(200);
  return f;
}

std::string mib(const std::optional<Usage>& u) {
  return u ? lvbench::valueText(u->peakPssMiB, "") + " / " + lvbench::valueText(u->meanPssMiB, " MiB") : "did not run";
}
std::string cpu(const std::optional<Usage>& u) { return u ? lvbench::valueText(u->cpuPercent, " %") : "did not run"; }
std::string ratio(double player, double mpv) { return player > 0 && mpv > 0 ? lvbench::valueText(player / mpv, "x", 2) : "-"; }

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
  gtk_init(&argc, &argv);
  lv::VideoBackend::setGlobalOptions(lv::json::object());
  gchar* made = g_dir_make_tmp("lumenvia-bench-media-XXXXXX", nullptr);
  const std::string dir = made;
  g_free(made);
  std::fprintf(stderr, "making the media ...\n");
  auto clip = [&](const std::string& file, const std::string& size) {
    return ffmpegMade(dir + "/" + file, {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30", "-t", "5", "-c:v",
                                         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  };
  const std::optional<std::string> clip4k = clip("4k.mp4", "3840x2160"), clip1080 = clip("1080p.mp4", "1920x1080");
  // The 4K clip as phones store a portrait clip: lying on its side, with a rotation tag.
  const std::optional<std::string> clip4kTurned =
      clip4k ? ffmpegMade(dir + "/4k-turned.mp4", {"-i", *clip4k, "-c", "copy", "-metadata:s:v:0", "rotate=90"})
             : std::nullopt;
  const std::optional<std::string> gif =
      ffmpegMade(dir + "/noise.gif", {"-f", "lavfi", "-i", "nullsrc=s=480x360:r=25,geq=lum='random(1)*255':cb=128:cr=128",
                                      "-t", "8"});
  const std::optional<std::string> still =
      ffmpegMade(dir + "/still.png", {"-f", "lavfi", "-i", "color=c=red:s=1920x1080", "-frames:v", "1"});

  std::printf("| measurement (%d s windows) | player | mpv | player / mpv |\n|---|---|---|---|\n", seconds);
  for (const auto& [label, path] : {std::pair{"4K H.264", clip4k}, std::pair{"4K H.264 tagged rotate=90", clip4kTurned},
                                    std::pair{"1080p H.264", clip1080}}) {
    if (!path) {
      std::printf("| %s | ffmpeg could not make the clip | | |\n", label);
      continue;
    }
    const std::optional<Usage> player = playerVideo(*path, seconds);
    const std::optional<Usage> mpv = mpvPlaying(*path, seconds);
    const double pssRatio = player && mpv ? player->peakPssMiB / mpv->peakPssMiB : -1;
    std::printf("| %s: PSS (peak / mean) | %s | %s | %s |\n", label, mib(player).c_str(), mib(mpv).c_str(),
                ratio(player ? player->peakPssMiB : -1, mpv ? mpv->peakPssMiB : -1).c_str());
    std::printf("| %s: CPU (%% of one core) | %s | %s | %s |\n", label, cpu(player).c_str(), cpu(mpv).c_str(),
                ratio(player ? player->cpuPercent : -1, mpv ? mpv->cpuPercent : -1).c_str());
    std::printf("| %s: frames painted per second (clip: 30) | %s | - | - |\n", label,
                player ? lvbench::valueText(player->framesPerSecond, "").c_str() : "did not play");
    std::fflush(stdout);
    if (std::string(label) == "4K H.264")
      lvbench::printTargetRow(stdout, "4K H.264: player PSS / mpv PSS (peak)",
                              pssRatio > 0 ? lvbench::valueText(pssRatio, "x", 2) : "-",
                              "<= " + lvbench::valueText(kPssTargetRatio, "x"), pssRatio > 0 && pssRatio <= kPssTargetRatio);
  }
  if (gif && still) {
    GStatBuf st{};
    g_stat(gif->c_str(), &st);
    const GifFigures player = playerGif(*gif, *still);
    const std::optional<Usage> mpv = mpvPlaying(*gif, kGifItemSeconds);
    const std::string label = lvbench::valueText(st.st_size / 1048576.0, " MiB GIF");
    std::printf("| %s: processor time of its %d s item | %s | %s | %s |\n", label.c_str(), kGifItemSeconds,
                lvbench::valueText(player.itemSeconds, " s", 2).c_str(),
                mpv ? lvbench::valueText(mpv->cpuSeconds, " s", 2).c_str() : "did not run",
                ratio(player.itemSeconds, mpv ? mpv->cpuSeconds : -1).c_str());
    std::printf("| %s: processor time of the %d s after it | %s | - | - |\n", label.c_str(), kAfterGifSeconds,
                lvbench::valueText(player.afterSeconds, " s", 2).c_str());
    lvbench::printTargetRow(stdout, label + ": player processor time in the 20 s after its item",
                            lvbench::valueText(player.afterSeconds, " s", 2),
                            "< " + lvbench::valueText(kAfterGifTargetSeconds, " s"),
                            player.afterSeconds >= 0 && player.afterSeconds < kAfterGifTargetSeconds);
  } else {
    std::printf("| GIF: ffmpeg could not make it | | | |\n");
  }
  for (const auto& p : {clip4k, clip4kTurned, clip1080, gif, still})
    if (p) g_remove(p->c_str());
  g_rmdir(dir.c_str());
  return 0;
}
