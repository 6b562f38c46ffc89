// Frames painted per second of 10-bit 1080p clips (HEVC Main10 landscape and portrait, H.264
// High10), by the player's video backend in a full-screen 1920 x 1080 window and by mpv
// (--vo=x11 --hwdec=no) on the same file, with an 8-bit HEVC clip beside them for comparison.
// Each clip is 30 frames a second; both players loop it for the measured window. mpv's frames
// are read over its IPC socket: the frames it reached less the ones it dropped.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build/bench/bench_high_bit_depth_video [seconds]
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "platform/video_frame_view.hpp"
#include "platform/video_player.hpp"
#include "support/test_clips.hpp"

#include "full_screen_video.hpp"
#include "target_row.hpp"

namespace {

constexpr double kClipRate = 30.0;

using lvbench::runLoopFor;
using lvbench::endMpv;
using lvbench::FullScreenVideo;
using lvbench::startMpv;

struct Clip {
  std::string label;
  std::string path;
};

// Five seconds of ffmpeg's moving test picture at 30 frames a second.
std::optional<Clip> makeClip(const std::string& dir, const std::string& label, const std::string& file,
                             const std::string& size, const std::vector<std::string>& encoding) {
  std::vector<std::string> arguments = {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30", "-t", "5"};
  arguments.insert(arguments.end(), encoding.begin(), encoding.end());
  const std::string path = dir + "/" + file;
  if (!lvtest::ffmpegMake(path, arguments)) return std::nullopt;
  return Clip{label, path};
}

double playerRate(const Clip& clip, int seconds) {
  FullScreenVideo video(clip.path);
  if (!video.playing()) return -1;
  runLoopFor(1000);
  const std::uint64_t before = lv::videoFrameCounts(video.frames()).painted;
  const gint64 start = g_get_monotonic_time();
  runLoopFor(seconds * 1000);
  const std::uint64_t painted = lv::videoFrameCounts(video.frames()).painted - before;
  return painted / ((g_get_monotonic_time() - start) / 1e6);
}

// One property of the mpv at the socket, as a number; nullopt when it does not answer.
std::optional<double> mpvProperty(const std::string& socketPath, const std::string& name) {
  GSocketClient* client = g_socket_client_new();
  GSocketAddress* address = g_unix_socket_address_new(socketPath.c_str());
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  g_object_unref(address);
  g_object_unref(client);
  if (!connection) return std::nullopt;
  const std::string request = "{\"command\":[\"get_property\",\"" + name + "\"]}\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  g_output_stream_write_all(out, request.data(), request.size(), nullptr, nullptr, nullptr);
  GDataInputStream* in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
  std::optional<double> value;
  // Event lines may come before the answer.
  for (int i = 0; i < 20 && !value; ++i) {
    gchar* line = g_data_input_stream_read_line(in, nullptr, nullptr, nullptr);
    if (!line) break;
    lv::json answer = lv::json::parse(line, nullptr, false);
    g_free(line);
    if (answer.is_object() && answer.contains("error") && answer.contains("data") && answer["data"].is_number())
      value = answer["data"].get<double>();
    else if (answer.is_object() && answer.contains("error") && answer["error"] != "success")
      value = 0;
  }
  g_object_unref(in);
  g_object_unref(connection);
  return value;
}

// Frames per second mpv showed over the window (frames reached less frames dropped).
double mpvRate(const Clip& clip, const std::string& dir, int seconds) {
  const std::string socketPath = dir + "/mpv.sock";
  g_remove(socketPath.c_str());
  const GPid pid = startMpv(clip.path, {"--input-ipc-server=" + socketPath});
  if (!pid) return -1;
  auto shown = [&]() -> std::optional<double> {
    auto frame = mpvProperty(socketPath, "estimated-frame-number");
    auto dropped = mpvProperty(socketPath, "frame-drop-count");
    auto decoderDropped = mpvProperty(socketPath, "decoder-frame-drop-count");
    if (!frame || !dropped || !decoderDropped) return std::nullopt;
    return *frame - *dropped - *decoderDropped;
  };
  // mpv loops the five-second clip: its frame number starts again, so the window is read in
  // steps within one pass.
  std::optional<double> last;
  for (int i = 0; i < 200 && !last; ++i) {
    runLoopFor(50);
    last = shown();
  }
  runLoopFor(1000);
  double total = 0;
  const gint64 start = g_get_monotonic_time();
  last = shown();
  while (last && g_get_monotonic_time() - start < gint64(seconds) * 1000000) {
    runLoopFor(500);
    auto now = shown();
    if (!now) break;
    if (*now >= *last) total += *now - *last;  // a new pass: its first half second is not counted
    last = now;
  }
  const double elapsed = (g_get_monotonic_time() - start) / 1e6;
  endMpv(pid);
  return last ? total / elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
  gtk_init(&argc, &argv);
  lv::VideoBackend::setGlobalOptions(lv::json::object());
  gchar* made = g_dir_make_tmp("lumenvia-bench-10bit-XXXXXX", nullptr);
  const std::string dir = made;
  g_free(made);
  std::fprintf(stderr, "making the clips ...\n");
  const std::vector<std::string> hevc10 = {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le",
                                           "-x265-params", "log-level=error"};
  std::vector<Clip> clips;
  for (auto clip : {makeClip(dir, "HEVC Main10 1920x1080", "hevc10.mp4", "1920x1080", hevc10),
                    makeClip(dir, "HEVC Main10 1080x1920 (portrait)", "hevc10-portrait.mp4", "1080x1920", hevc10),
                    makeClip(dir, "H.264 High10 1920x1080", "h264-10.mp4", "1920x1080",
                             {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le"}),
                    makeClip(dir, "HEVC Main 8-bit 1920x1080", "hevc8.mp4", "1920x1080",
                             {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x265-params",
                              "log-level=error"})})
    if (clip) clips.push_back(*clip);
  std::printf("| clip (%.0f frames/s, %d s) | player frames/s | mpv frames/s | player / mpv |\n", kClipRate, seconds);
  std::printf("|---|---|---|---|\n");
  for (const Clip& clip : clips) {
    const double player = playerRate(clip, seconds);
    const double mpv = mpvRate(clip, dir, seconds);
    std::printf("| %s | %s | %s | %s |\n", clip.label.c_str(),
                player >= 0 ? lvbench::valueText(player, "").c_str() : "did not play",
                mpv >= 0 ? lvbench::valueText(mpv, "").c_str() : "did not run",
                player >= 0 && mpv > 0 ? lvbench::valueText(player / mpv, "x", 2).c_str() : "-");
    std::fflush(stdout);
    g_remove(clip.path.c_str());
  }
  g_rmdir(dir.c_str());
  return 0;
}
