// The main road benchmark: the real player process on an X display against the local CMS and
// broker, measured from outside. Prints one table:
//   - process start to first frame (the screen's pixels change), fresh HOME, median of runs;
//   - publish_campaign sent by the CMS to the first frame of the new campaign, media cached;
//   - CPU (utime+stime from /proc) and resident memory (VmRSS, peak and mean) over a window of
//     a static image campaign and of a full-screen 1080p H.264 zone, the player's WebKit
//     children apart, and mpv playing the same file full screen in the same run;
//   - the frames the video sink dropped (the player's "VideoPlayer" debug-log line);
//   - a zone that rotates a web page and an image, and a playlist of the same two: web processes
//     started per hour of rotation, and how soon the page shown again is on screen; a zone of
//     twelve different pages: the web content processes alive at once;
//   - a zone where a static page and a picture take turns every 5 s: the web content
//     processes' memory (Rss and Pss of smaps_rollup) over the run, and its growth per hour and
//     per showing in the first hour and after; the page's process at its largest (memory of its
//     own, against 300 MiB) and whether it stays flat (its last quarter against its second).
// Run by bench/run.sh, which builds, makes the media and provides the display.
//
//   bench_main_road --media DIR [--seconds N] [--startup-runs N] [--switches N] [--xserver-pid PID]
//                   [--rotation-seconds N] [--player PATH]  (another build's player, for before/after)
//                   [--publish-only 1]  (start-up and publish rows only)
//                   [--web-only 1]  (the web page rotation rows only)
//                   [--memory-only 1]  (the static image and 1080p rows only: no start-up runs, no web page rotation)
//                   [--smaps DIR]  (the player's memory map at the end of the static and the 1080p windows, and
//                                  mpv's: static.smaps, video.smaps, mpv.smaps)
//                   [--player-log PATH]  (a copy of the paired player's debug log, "Publish" stage marks included)
//                   [--startup-only 1]  (the start-up row only)
//                   [--startup-logs DIR]  (each start-up run's debug log, "Startup" stage marks included, as
//                                          DIR/startup-N.log)
//                   [--web-growth-only]  (the web process growth rows only)
//                   [--hours H]  (how long the growth run lasts; default 0.05, three minutes; 0.5 for
//                              the half hour of the page process row)
//                   [--growth-rotation-seconds N] [--growth-sample-seconds N]  (defaults 5 and 10)
//                   [--growth-samples PATH]  (every sample as a line, and the figures so far every 10 minutes)
//   bench_main_road --growth-figures PATH  (only prints the figures of such a file, of a run going on or ended)
// An option followed by another option is a switch that is on ("--web-growth-only --hours 2").
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "memory_growth.hpp"
#include "support/cms_fixture.hpp"
#include "support/temp_home.hpp"
#include "utils/debug_log.hpp"

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr double kStartupTargetMs = 100;
constexpr double kPublishTargetMs = 150;
constexpr double kPublishMaxTargetMs = 50;
constexpr double kStaticCpuTargetPercent = 2;
constexpr double kStaticRssTargetMiB = 100;
// What the process has of its own: written pages, its heap included. Library pages that it only
// reads (the software renderer's under Xvfb among them) count in its resident size, not here.
constexpr double kStaticPrivateTargetMiB = 60;
constexpr double kVideoCpuTargetRatio = 0.8;
constexpr double kVideoXserverTargetRatio = 1.5;
constexpr double kVideoRssTargetRatio = 1.1;

struct Options {
  std::string media;
  int seconds = 60;
  int startupRuns = 3;
  int switches = 5;
  int xserverPid = 0;
  int rotationSeconds = 120;
  std::string player;
  bool publishOnly = false;
  bool webOnly = false;
  bool videoOnly = false;  // only the 1080p rows, beside mpv
  bool memoryOnly = false;  // only the static image and 1080p rows (no start-up runs, no web page rotation)
  std::string smapsDir;  // a copy of the player's (and mpv's) memory map at the end of each measured window
  std::string playerLog;
  bool startupOnly = false;
  std::string startupLogs;
  bool webGrowthOnly = false;  // only the web process growth under a fast rotation
  double growthHours = 0.05;
  int growthRotationSeconds = 5;
  int growthSampleSeconds = 10;
  std::string growthSamples;  // each sample as a line of text, and the figures so far every 10 min
  std::string growthFigures;  // a samples file to read the figures from (nothing is run)
};

double nowMs() { return g_get_monotonic_time() / 1000.0; }

void pump(int ms) { lvtest::pumpLoop(ms); }

// ---------------------------------------------------------------- /proc

struct ProcSample {
  long long ticks = 0;  // utime + stime
  long rssKiB = 0;
  int ppid = 0;
  std::string name;
};

std::optional<ProcSample> readProc(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  auto open = line.find('(');
  auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcSample s;
  s.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string v; rest >> v;) f.push_back(v);
  // Fields after the name: state(0) ppid(1) ... utime(11) stime(12).
  if (f.size() < 13 || f[0] == "Z") return std::nullopt;
  s.ppid = std::atoi(f[1].c_str());
  s.ticks = std::atoll(f[11].c_str()) + std::atoll(f[12].c_str());
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) s.rssKiB = std::atol(line.c_str() + 6);
  return s;
}

// Every live descendant of root.
std::vector<int> descendants(int root) {
  std::map<int, std::vector<int>> children;
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  while (const gchar* name = dir ? g_dir_read_name(dir) : nullptr) {
    int pid = std::atoi(name);
    if (pid <= 0) continue;
    if (auto s = readProc(pid)) children[s->ppid].push_back(pid);
  }
  if (dir) g_dir_close(dir);
  std::vector<int> out{root};
  for (size_t i = 0; i < out.size(); ++i)
    for (int c : children[out[i]]) out.push_back(c);
  out.erase(out.begin());
  return out;
}

// CPU and memory of a group of processes over a window: per process the ticks between its first
// and last sample (a process born inside the window counts from zero), the summed RSS per sample.
class GroupMeter {
 public:
  void sample(const std::vector<int>& pids, bool first) {
    long total = 0, pss = 0, own = 0;
    for (int pid : pids) {
      auto s = readProc(pid);
      if (!s) continue;
      auto [it, added] = ticks_.try_emplace(pid, std::pair<long long, long long>{first ? s->ticks : 0, s->ticks});
      if (!added) it->second.second = s->ticks;
      total += s->rssKiB;
      const lvbench::SetSizes sizes = lvbench::smapsRollup(pid);
      pss += sizes.pssKiB;
      own += sizes.privateDirtyKiB;
    }
    rss_.push_back(total);
    pss_.push_back(pss);
    private_.push_back(own);
  }
  double cpuPercent(double seconds) const {
    long long t = 0;
    for (const auto& [pid, range] : ticks_) t += range.second - range.first;
    return 100.0 * t / sysconf(_SC_CLK_TCK) / seconds;
  }
  double peakMiB() const { return peakOf(rss_); }
  double peakPssMiB() const { return peakOf(pss_); }
  double peakPrivateMiB() const { return peakOf(private_); }
  double meanMiB() const {
    double sum = 0;
    for (long v : rss_) sum += v;
    return rss_.empty() ? 0 : sum / rss_.size() / 1024.0;
  }
  size_t processes() const { return ticks_.size(); }

 private:
  static double peakOf(const std::vector<long>& kib) {
    return kib.empty() ? 0 : *std::max_element(kib.begin(), kib.end()) / 1024.0;
  }
  std::map<int, std::pair<long long, long long>> ticks_;
  std::vector<long> rss_, pss_, private_;  // KiB, summed over the group, per sample
};

bool isWebProcess(int pid) {
  auto s = readProc(pid);
  return s && s->name.rfind("WebKit", 0) == 0;
}

// The web content processes among the descendants of pid (the kernel cuts names to 15 bytes).
std::vector<int> webContentProcesses(int pid) {
  std::vector<int> out;
  for (int c : descendants(pid)) {
    auto s = readProc(c);
    if (s && s->name.rfind("WebKitWebProces", 0) == 0) out.push_back(c);
  }
  return out;
}

// Web processes that appear among the descendants of pid within `seconds` (sampled twice a
// second; a web process lives for at least a page's turn, so none slips between samples).
struct WebStarts {
  double seconds = 0;
  int started = 0;
  int atStart = 0;
  double perHour() const { return seconds > 0 ? started * 3600.0 / seconds : -1; }
};
// `watch` runs every few milliseconds meanwhile (a screen probe).
WebStarts webProcessStarts(int pid, int seconds, const std::function<void()>& watch);

struct Usage {
  double seconds = 0;
  GroupMeter main, web, xserver;
};

// Samples the process (and its WebKit children, and the X server when known) for `seconds`.
Usage measure(int pid, int seconds, int xserverPid) {
  Usage u;
  u.seconds = seconds;
  auto sampleAll = [&](bool first) {
    std::vector<int> web;
    for (int c : descendants(pid))
      if (isWebProcess(c)) web.push_back(c);
    u.main.sample({pid}, first);
    u.web.sample(web, first);
    if (xserverPid > 0) u.xserver.sample({xserverPid}, first);
  };
  double start = nowMs();
  sampleAll(true);
  while (nowMs() - start < seconds * 1000.0) {
    pump(500);
    sampleAll(false);
  }
  u.seconds = (nowMs() - start) / 1000.0;
  return u;
}

WebStarts webProcessStarts(int pid, int seconds, const std::function<void()>& watch) {
  auto webNow = [pid] {
    std::set<int> web;
    for (int c : descendants(pid))
      if (isWebProcess(c)) web.insert(c);
    return web;
  };
  WebStarts w;
  std::set<int> seen = webNow();
  w.atStart = static_cast<int>(seen.size());
  double start = nowMs();
  double lastCount = start;
  while (nowMs() - start < seconds * 1000.0) {
    pump(5);
    watch();
    if (nowMs() - lastCount < 500) continue;
    lastCount = nowMs();
    for (int p : webNow())
      if (seen.insert(p).second) ++w.started;
  }
  w.seconds = (nowMs() - start) / 1000.0;
  return w;
}

// ---------------------------------------------------------------- the screen

struct Rgb {
  double r = 0, g = 0, b = 0;
};

class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  int width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
  int height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

  // Mean colour of a rectangle of the root window (what is on screen).
  Rgb mean(int x, int y, int w, int h) const {
    Rgb c;
    XImage* img = XGetImage(display_, DefaultRootWindow(display_), x, y, w, h, AllPlanes, ZPixmap);
    if (!img) return c;
    double n = 0;
    for (int j = 0; j < h; j += 2)
      for (int i = 0; i < w; i += 2) {
        unsigned long p = XGetPixel(img, i, j);
        c.r += (p & img->red_mask) * 255.0 / img->red_mask;
        c.g += (p & img->green_mask) * 255.0 / img->green_mask;
        c.b += (p & img->blue_mask) * 255.0 / img->blue_mask;
        ++n;
      }
    XDestroyImage(img);
    if (n > 0) c = {c.r / n, c.g / n, c.b / n};
    return c;
  }
  // A few small rectangles across the screen, for "has anything changed".
  std::vector<Rgb> probe() const {
    std::vector<Rgb> out;
    const int w = width(), h = height();
    for (auto [fx, fy] : {std::pair{0.5, 0.5}, {0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}})
      out.push_back(mean(int(fx * w) - 16, int(fy * h) - 16, 32, 32));
    return out;
  }

 private:
  Display* display_;
};

bool differs(const std::vector<Rgb>& a, const std::vector<Rgb>& b, double by = 6) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b) > by) return true;
  return false;
}

// The images of the campaigns: landscape.png is a blue gradient, poster.jpg a red one.
enum class Shown { Blue, Red, Other };
Shown shownAt(const Screen& s) {
  Rgb c = s.mean(100, 80, 400, 160);  // clear of the label in the middle
  if (c.b > c.r + 40) return Shown::Blue;
  if (c.r > c.b + 40) return Shown::Red;
  return Shown::Other;
}

// The rotating page: one green, unlike the red picture it takes turns with, a zone faded out
// (black) and a page not painted yet (white).
constexpr const char* kRotationPage = "rotation-page.html";
void writeRotationPage(const std::string& mediaDir) {
  std::ofstream(mediaDir + "/" + kRotationPage) << "<!DOCTYPE html><html><body style=\"margin:0;background:#00c000\">"
                                                   "</body></html>\n";
}

// Twelve different pages for one zone: "many-page-N.html".
constexpr int kManyPages = 12;
std::string manyPageName(int i) { return "many-page-" + std::to_string(i) + ".html"; }
void writeManyPages(const std::string& mediaDir) {
  for (int i = 0; i < kManyPages; ++i)
    std::ofstream(mediaDir + "/" + manyPageName(i)) << "<!DOCTYPE html><html><body style=\"margin:0;background:#"
                                                    << (i % 2 ? "00c000" : "c00000") << "\">" << i << "</body></html>\n";
}

// Each time the page takes the screen from the picture: how long after the switch (the first
// look at the zone once the picture no longer shows: faded out to black, or already replaced by
// the page's view, which is white until its page has drawn) the page's colour shows.
class PageShowings {
 public:
  explicit PageShowings(const Screen& screen) : screen_(screen) {}
  void watch() {
    const Rgb c = screen_.mean(100, 80, 400, 160);
    const double now = nowMs();
    if (c.r > c.g + 8 && c.r > c.b + 8) {  // the picture
      pictureShown_ = true;
      switchedAt_ = -1;
    } else if (switchedAt_ >= 0 && c.g > c.r + 8 && c.g > c.b + 8) {  // the page
      delays_.push_back(now - switchedAt_);
      switchedAt_ = -1;
      pictureShown_ = false;
    } else if (pictureShown_ && switchedAt_ < 0) {
      switchedAt_ = now;
    }
  }
  const std::vector<double>& delays() const { return delays_; }

 private:
  const Screen& screen_;
  bool pictureShown_ = false;
  double switchedAt_ = -1;
  std::vector<double> delays_;
};

// ---------------------------------------------------------------- processes

class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& home, const std::string& log) {
    GSubprocessLauncher* l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    if (!home.empty()) g_subprocess_launcher_setenv(l, "HOME", home.c_str(), TRUE);
    g_subprocess_launcher_setenv(l, "LUMENVIA_KIOSK", "1", TRUE);
    g_subprocess_launcher_set_stdout_file_path(l, log.c_str());
    g_subprocess_launcher_set_stderr_file_path(l, (log + ".err").c_str());
    std::vector<const char*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    proc_ = g_subprocess_launcher_spawnv(l, args.data(), &error);
    if (error) {
      std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), error->message);
      g_error_free(error);
    }
    g_object_unref(l);
    if (proc_) pid_ = std::atoi(g_subprocess_get_identifier(proc_));
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  int pid() const { return pid_; }
  bool running() const { return proc_ && readProc(pid_).has_value(); }

  // SIGTERM, then SIGKILL after 5 s; its descendants (WebKit) too, by pid.
  void stop() {
    if (!proc_) return;
    std::vector<int> rest = descendants(pid_);
    g_subprocess_send_signal(proc_, SIGTERM);
    lvtest::runLoopUntil([&] { return !readProc(pid_); }, 5000);
    if (readProc(pid_)) g_subprocess_force_exit(proc_);
    g_subprocess_wait(proc_, nullptr, nullptr);
    g_object_unref(proc_);
    proc_ = nullptr;
    for (int pid : rest)
      if (readProc(pid)) kill(pid, SIGKILL);
  }

 private:
  GSubprocess* proc_ = nullptr;
  int pid_ = 0;
};

// ---------------------------------------------------------------- campaigns

nlohmann::json oneZoneCampaign(lvsim::CmsStack& stack, const std::string& id, nlohmann::json items) {
  nlohmann::json message = stack.loadCampaign(stack.mediaDir() + "/campaign.json");
  auto& c = message["data"]["playerCampaigns"][0];
  c["campaign_id"] = id;
  c["campaign_name"] = id;
  c["campaign_settings"]["transition"] = "none";
  nlohmann::json zone = c["zones"][0];
  zone["x"] = 0;
  zone["y"] = 0;
  zone["width"] = 1920;
  zone["height"] = 1080;
  zone["mediaItems"] = std::move(items);
  c["zones"] = nlohmann::json::array({zone});
  return message;
}

nlohmann::json imageItem(lvsim::CmsStack& stack, const std::string& file, int seconds) {
  nlohmann::json settings = {{"duration", seconds}, {"transition", "none"}, {"content_id", "content-" + file}};
  return {{"id", "media-" + file},
          {"item_id", "item-" + file},
          {"mediaType", "image"},
          {"mediaUrl", stack.cms().mediaUrl(file)},
          {"settings", settings},
          {"schedule", {{"always_play", true}}}};
}

// ---------------------------------------------------------------- the table

struct Row {
  std::string what, value, target, result;
};

std::string fmt(const char* f, double a) {
  char buf[128];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}
std::string fmt(const char* f, double a, double b) {
  char buf[128];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}
std::string passFail(bool ok) { return ok ? "pass" : "FAIL"; }

void printTable(const std::vector<Row>& rows) {
  size_t w[3] = {11, 5, 6};
  for (const auto& r : rows) {
    w[0] = std::max(w[0], r.what.size());
    w[1] = std::max(w[1], r.value.size());
    w[2] = std::max(w[2], r.target.size());
  }
  auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    std::printf("| %-*s | %-*s | %-*s | %-9s |\n", int(w[0]), a.c_str(), int(w[1]), b.c_str(), int(w[2]), c.c_str(),
                d.c_str());
  };
  line("measurement", "value", "target", "pass/fail");
  std::printf("|%s|%s|%s|%s|\n", std::string(w[0] + 2, '-').c_str(), std::string(w[1] + 2, '-').c_str(),
              std::string(w[2] + 2, '-').c_str(), std::string(11, '-').c_str());
  for (const auto& r : rows) line(r.what, r.value, r.target, r.result);
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void note(const std::string& text) {
  std::fprintf(stderr, "[bench] %s\n", text.c_str());
}

void copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

// ---------------------------------------------------------------- the phases

// Fresh HOME each run, against the running CMS (not paired): ms until the screen changes.
std::vector<double> startupRuns(const Screen& screen, const std::string& player, int runs, const std::string& logs) {
  std::vector<double> out;
  for (int i = 0; i < runs; ++i) {
    lvtest::TempHome home;
    pump(300);
    std::vector<Rgb> before = screen.probe();
    double start = nowMs();
    Child child({player}, home.dir(), home.path("player.log"));
    double shown = -1;
    lvtest::runLoopUntil(
        [&] {
          if (differs(screen.probe(), before)) shown = nowMs() - start;
          return shown >= 0 || !child.running();
        },
        30000);
    child.stop();
    note(fmt("start-up run %.0f: %.0f ms", i + 1, shown));
    if (!logs.empty())
      copyFile(home.path(".local/share/lumenvia-player/lumenvia_debug.log"), logs + fmt("/startup-%.0f.log", i + 1));
    if (shown >= 0) out.push_back(shown);
    pump(500);
  }
  return out;
}

struct Frames {
  long long rendered = -1, dropped = -1;
  long long replaced = 0;  // passed on by the sink but replaced by a newer frame before the screen took it
  int elements = 0;
};

// The sum of the "VideoPlayer" frames lines the debug log gained after `from` bytes (one line
// per video element torn down).
Frames videoFrames(const std::string& log, std::streamoff from) {
  Frames f;
  std::ifstream in(log);
  in.seekg(from);
  for (std::string line; std::getline(in, line);) {
    if (line.find("[VideoPlayer] frames of") == std::string::npos) continue;
    auto r = line.find(": rendered ");
    auto d = line.find(", dropped ");
    if (r == std::string::npos || d == std::string::npos) continue;
    f.rendered = std::max(f.rendered, 0LL) + std::atoll(line.c_str() + r + 11);
    f.dropped = std::max(f.dropped, 0LL) + std::atoll(line.c_str() + d + 10);
    auto p = line.find(", replaced before painting ");
    if (p != std::string::npos) f.replaced += std::atoll(line.c_str() + p + 27);
    ++f.elements;
  }
  return f;
}

std::streamoff fileSize(const std::string& path) {
  std::ifstream in(path, std::ios::ate | std::ios::binary);
  return in ? std::streamoff(in.tellg()) : 0;
}

// Waits until consecutive probes differ (a moving picture is on screen).
bool waitForMotion(const Screen& screen, int ms) {
  std::vector<Rgb> last = screen.probe();
  int changes = 0;
  return lvtest::runLoopUntil(
      [&] {
        pump(100);
        std::vector<Rgb> now = screen.probe();
        if (differs(now, last)) ++changes;
        last = now;
        return changes >= 3;
      },
      ms);
}

int run(const Options& o) {
  Screen screen;
  if (!screen.ok()) {
    std::fprintf(stderr, "no X display (run bench/run.sh)\n");
    return 2;
  }
  const std::string player = o.player.empty() ? lvtest::binaryDir() + "/lumenvia-player" : o.player;
  lvsim::CmsStackOptions cmsOptions;
  cmsOptions.mediaDir = o.media;
  writeRotationPage(o.media);
  writeManyPages(o.media);
  lvtest::CmsEnvironment env(cmsOptions);
  auto& stack = env.stack();
  stack.cms().pairing().setAutoPairAfter(std::nullopt);
  std::vector<Row> rows;

  if (!o.webOnly && !o.videoOnly && !o.memoryOnly && !o.webGrowthOnly) {
    note("start-up runs");
    std::vector<double> startup = startupRuns(screen, player, o.startupRuns, o.startupLogs);
    if (startup.empty())
      rows.push_back({"process start to first frame", "never", fmt("< %.0f ms", kStartupTargetMs), "FAIL"});
    else
      rows.push_back({fmt("process start to first frame (median of %.0f)", startup.size()),
                      fmt("%.0f ms", median(startup)) +
                          fmt(" (%.0f-%.0f)", *std::min_element(startup.begin(), startup.end()),
                              *std::max_element(startup.begin(), startup.end())),
                      fmt("< %.0f ms", kStartupTargetMs), passFail(median(startup) < kStartupTargetMs)});
    if (o.startupOnly) {
      std::string load;
      std::ifstream("/proc/loadavg") >> load;
      std::printf("\nLumenvia start-up benchmark: display %s, %ld cores, load average at end %s\n", g_getenv("DISPLAY"),
                  sysconf(_SC_NPROCESSORS_ONLN), load.c_str());
      printTable(rows);
      return 0;
    }
  }

  note("pairing the player");
  lvtest::TempHome home;
  const std::string debugLogFile = lv::debugLogPath();
  const size_t asked = stack.cms().log().to("player/connection/").size();
  Child child({player}, home.dir(), home.path("player.log"));
  if (!env.waitForRequests("player/connection/", asked + 1, 30000)) throw std::runtime_error("the player never asked to pair");
  // The device keeps its code across HOMEs (its id is the machine's): look it up by the request.
  const auto request = stack.cms().log().to("player/connection/").back();
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  const lvsim::PlayerRecord* record =
      body.is_object() && body.contains("uuid") && body["uuid"].is_string() ? stack.cms().pairing().byUuid(body["uuid"]) : nullptr;
  if (!record) throw std::runtime_error("the player did not register: " + request.body);
  const std::string code = record->playerCode;
  stack.cms().pairing().pair(code);
  if (!env.waitForPlayerStatus(code, "online", 60000)) throw std::runtime_error("the player never came online");

  auto publish = [&](const nlohmann::json& message) {
    size_t from = stack.mqtt().mark();
    double sent = nowMs();
    stack.mqtt().publishCampaign(code, message);
    return std::pair{from, sent};
  };
  auto synced = [&](size_t from) {
    auto ack = env.waitForAction(code, "content_synced", 120000, from);
    if (!ack) throw std::runtime_error("no content_synced from the player");
    if (ack->json().value("status", "") != "ok") note("content_synced: " + ack->payload);
  };
  auto waitShown = [&](Shown want, int ms) {
    return lvtest::runLoopUntil([&] { return shownAt(screen) == want; }, ms);
  };

  auto keepSmaps = [&](int pid, const std::string& name) {
    if (!o.smapsDir.empty()) copyFile(fmt("/proc/%.0f/smaps", pid), o.smapsDir + "/" + name + ".smaps");
  };
  auto keepPlayerLog = [&] {
    if (!o.playerLog.empty()) copyFile(debugLogFile, o.playerLog);
  };
  auto printRows = [&] {
    std::string load;
    std::ifstream("/proc/loadavg") >> load;
    std::printf("\nLumenvia main-road benchmark: %d s windows, display %s %dx%d, %ld cores, load average at end %s\n",
                o.seconds, g_getenv("DISPLAY"), screen.width(), screen.height(), sysconf(_SC_NPROCESSORS_ONLN),
                load.c_str());
    printTable(rows);
  };

  // A web page and an image, 5 s each, first in a campaign zone and then as a playlist: the web
  // processes started while they rotate.
  auto webRotations = [&] {
    auto row = [](const std::string& what, const WebStarts& w) {
      return Row{what + fmt(", 5 s each, %.0f s: WebKit processes started per hour", w.seconds),
                 fmt("%.0f", w.perHour()) + fmt(" (%.0f started, ", w.started) + fmt("%.0f running before)", w.atStart),
                 "0 (one warm process)", passFail(w.seconds > 0 && w.started == 0 && w.atStart > 0)};
    };
    // The page's showings after its first (the zone's fade-in ramp included).
    auto paintRow = [](const std::string& what, const PageShowings& p) {
      const auto& d = p.delays();
      const double slowest = d.empty() ? -1 : *std::max_element(d.begin(), d.end());
      return Row{what + ": page shown again, its colour on screen after the switch",
                 d.empty() ? "never shown" : fmt("%.0f ms median", median(d)) + fmt(" (max %.0f, ", slowest) +
                                                 fmt("%.0f showings)", double(d.size())),
                 "< 200 ms median", passFail(!d.empty() && median(d) < 200)};
    };
    std::vector<Row> out;
    note(fmt("web page rotation in a zone: %.0f s", o.rotationSeconds));
    nlohmann::json pageItem = {{"id", "media-rotation-page"},
                               {"item_id", "item-rotation-page"},
                               {"mediaType", "text/html"},
                               {"mediaUrl", stack.cms().mediaUrl(kRotationPage)},
                               {"settings", {{"duration", 5}, {"content_id", "content-rotation-page"}}},
                               {"schedule", {{"always_play", true}}}};
    auto [rf, rt] = publish(oneZoneCampaign(stack, "bench-rotation",
                                            nlohmann::json::array({pageItem, imageItem(stack, "poster.jpg", 5)})));
    (void)rt;
    synced(rf);
    pump(3000);
    PageShowings inZone(screen);
    out.push_back(row("web page + image zone", webProcessStarts(child.pid(), o.rotationSeconds, [&] { inZone.watch(); })));
    out.push_back(paintRow("web page + image zone", inZone));

    note(fmt("web page rotation in a playlist: %.0f s", o.rotationSeconds));
    auto medium = [](const std::string& type, const std::string& url) {
      return nlohmann::json{{"settings", {{"duration", "5"}, {"transition", "none"}, {"volume", "1"}}},
                            {"schedule", {{"always_play", true}}},
                            {"mediaType", type},
                            {"mediaUrl", url}};
    };
    nlohmann::json playlist = {
        {"name", "bench-playlist"},
        {"id", "bench-playlist"},
        {"playback_type", "playlist"},
        {"is_paused", false},
        {"playlist_schedule", {{"always_play", true}}},
        {"playback", {{"mode", "loop"}, {"count", 0}, {"order", "sequence"}}},
        {"default", {{"duration", "5"}, {"transition", "none"}}},
        {"media", nlohmann::json::array({medium("image", stack.cms().mediaUrl("poster.jpg")),
                                         medium("text/html", stack.cms().mediaUrl(kRotationPage))})}};
    stack.mqtt().publishPlaylist(code, {{"action", "publish_playlist"},
                                        {"sender", "cms"},
                                        {"data", {{"success", true}, {"message", "ok"}, {"playback_type", "playlist"},
                                                  {"playlists", nlohmann::json::array({playlist})}}}});
    // A playlist is not acknowledged: its picture on screen says it plays.
    if (!waitShown(Shown::Red, 60000)) note("the playlist's picture never showed");
    pump(3000);
    PageShowings inPlaylist(screen);
    out.push_back(row("web page + image playlist",
                      webProcessStarts(child.pid(), o.rotationSeconds, [&] { inPlaylist.watch(); })));
    out.push_back(paintRow("web page + image playlist", inPlaylist));

    // One zone of twelve different pages, 2 s each: the web content processes alive at once.
    note(fmt("twelve pages in a zone: %.0f s", o.rotationSeconds));
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < kManyPages; ++i)
      many.push_back({{"id", "media-" + manyPageName(i)},
                      {"item_id", "item-" + manyPageName(i)},
                      {"mediaType", "text/html"},
                      {"mediaUrl", stack.cms().mediaUrl(manyPageName(i))},
                      {"settings", {{"duration", 2}}},
                      {"schedule", {{"always_play", true}}}});
    auto [mf, mt] = publish(oneZoneCampaign(stack, "bench-many-pages", many));
    (void)mt;
    synced(mf);
    size_t most = 0;
    const double manyStart = nowMs();
    while (nowMs() - manyStart < o.rotationSeconds * 1000.0) {
      pump(250);
      most = std::max(most, webContentProcesses(child.pid()).size());
    }
    out.push_back({fmt("zone of %.0f different pages, 2 s each: ", kManyPages) +
                       fmt("web content processes alive at once, %.0f s", o.rotationSeconds),
                   fmt("%.0f at most", double(most)), "<= 2 (zones with a web item + 1)", passFail(most > 0 && most <= 2)});
    return out;
  };
  // A static page and a picture taking turns every growthRotationSeconds for growthHours: the
  // web content processes' memory sampled all along, and its growth per hour and per showing
  // in the first hour and after (does it level off?).
  auto webGrowth = [&] {
    note(fmt("web process growth: %.2f h", o.growthHours) + fmt(", a page and a picture %.0f s each", o.growthRotationSeconds));
    nlohmann::json pageItem = {{"id", "media-growth-page"},
                               {"item_id", "item-growth-page"},
                               {"mediaType", "text/html"},
                               {"mediaUrl", stack.cms().mediaUrl(kRotationPage)},
                               {"settings", {{"duration", o.growthRotationSeconds}, {"content_id", "content-growth-page"}}},
                               {"schedule", {{"always_play", true}}}};
    auto [gf, gt] = publish(oneZoneCampaign(
        stack, "bench-growth", nlohmann::json::array({pageItem, imageItem(stack, "poster.jpg", o.growthRotationSeconds)})));
    (void)gt;
    synced(gf);
    pump(3000);
    std::FILE* samplesFile = o.growthSamples.empty() ? nullptr : std::fopen(o.growthSamples.c_str(), "w");
    auto write = [&](const std::string& line) {
      if (!samplesFile) return;
      std::fprintf(samplesFile, "%s\n", line.c_str());
      std::fflush(samplesFile);
    };
    auto report = [&](const std::vector<lvbench::GrowthSample>& samples) {
      for (const auto& [name, g] : lvbench::growthStretches(samples)) {
        write("# " + name + " " + lvbench::growthText(g));
        note("web process growth, " + name + " " + lvbench::growthText(g));
      }
    };
    write(fmt("# page and picture %.0f s each; ", o.growthRotationSeconds) +
          "seconds showings web_pids web_rss_kib web_pss_kib web_private_dirty_kib network_rss_kib player_rss_kib");
    PageShowings showings(screen);
    std::vector<lvbench::GrowthSample> samples;
    std::set<int> webSeen;
    const double start = nowMs();
    double nextSample = start, nextReport = start + 600'000;
    while (nowMs() - start < o.growthHours * 3600'000.0) {
      pump(40);
      showings.watch();
      if (nowMs() < nextSample) continue;
      nextSample += o.growthSampleSeconds * 1000.0;
      lvbench::GrowthSample s;
      s.seconds = (nowMs() - start) / 1000.0;
      s.showings = static_cast<double>(showings.delays().size());
      std::string pids;
      for (int pid : webContentProcesses(child.pid())) {
        const lvbench::SetSizes one = lvbench::smapsRollup(pid);
        if (one.privateKiB() > s.largest.privateKiB()) s.largest = one;
        s.web.rssKiB += one.rssKiB;
        s.web.pssKiB += one.pssKiB;
        s.web.privateDirtyKiB += one.privateDirtyKiB;
        webSeen.insert(pid);
        pids += (pids.empty() ? "" : ",") + std::to_string(pid);
      }
      long networkKiB = 0;
      for (int pid : descendants(child.pid()))
        if (auto p = readProc(pid); p && p->name.rfind("WebKitNetwork", 0) == 0) networkKiB += p->rssKiB;
      const auto player = readProc(child.pid());
      samples.push_back(s);
      write(fmt("%.0f", s.seconds) + fmt(" %.0f ", s.showings) + (pids.empty() ? "-" : pids) +
            fmt(" %.0f", s.web.rssKiB) + fmt(" %.0f", s.web.pssKiB) + fmt(" %.0f", s.web.privateDirtyKiB) +
            fmt(" %.0f", networkKiB) +
            fmt(" %.0f", player ? player->rssKiB : 0));
      if (nowMs() >= nextReport) {
        nextReport += 600'000;
        report(samples);
      }
    }
    report(samples);
    if (samplesFile) std::fclose(samplesFile);
    std::vector<Row> out;
    const auto& delays = showings.delays();
    if (!delays.empty())
      out.push_back({fmt("web page + picture, %.0f s each: page shown again, its colour on screen after the switch",
                         o.growthRotationSeconds),
                     fmt("%.0f ms median", median(delays)) +
                         fmt(" (max %.0f, ", *std::max_element(delays.begin(), delays.end())) +
                         fmt("%.0f showings)", double(delays.size())),
                     "reported", "-"});
    // The page's process over the whole run: what it holds of its own at most, and whether
    // that is the same at the end as after the first stretch (flat), with its resident set.
    if (!samples.empty()) {
      double most = 0, mostRss = 0;
      for (const auto& s : samples) {
        most = std::max(most, s.largest.privateKiB() / 1024.0);
        mostRss = std::max(mostRss, s.largest.rssKiB / 1024.0);
      }
      const size_t quarter = std::max<size_t>(1, samples.size() / 4);
      auto meanOf = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += samples[i].largest.privateKiB() / 1024.0;
        return to > from ? sum / static_cast<double>(to - from) : 0.0;
      };
      const double early = meanOf(quarter, std::min(samples.size(), 2 * quarter));
      const double late = meanOf(samples.size() - quarter, samples.size());
      const bool flat = late <= early * 1.25 + 16;
      out.push_back({fmt("web page + picture, %.0f s each: the page's web process, ", o.growthRotationSeconds) +
                         fmt("%.0f min", samples.back().seconds / 60),
                     fmt("%.0f MiB of its own at most", most) + fmt(" (resident %.0f MiB); ", mostRss) +
                         fmt("second quarter %.0f MiB, ", early) + fmt("last quarter %.0f MiB", late),
                     "flat, < 300 MiB", passFail(most > 0 && most < 300 && flat)});
    }
    for (const auto& [name, g] : lvbench::growthStretches(samples))
      out.push_back({fmt("web page + picture, %.0f s each: web process memory growth, ", o.growthRotationSeconds) + name +
                         fmt(" %.0f-", g.fromSeconds / 60) + fmt("%.0f min", g.toSeconds / 60),
                     fmt("private dirty %+.2f MiB/h, ", g.dirtyMiBPerHour) +
                         fmt("%+.1f KiB per showing", g.dirtyKiBPerShowing) + fmt(", PSS %+.2f MiB/h", g.pssMiBPerHour) +
                         fmt(" (%.0f showings, ", g.showings) + fmt("%.0f web processes)", double(webSeen.size())),
                     "reported", "-"});
    return out;
  };
  if (o.webGrowthOnly) {
    rows = webGrowth();
    keepPlayerLog();
    child.stop();
    printRows();
    return 0;
  }
  if (o.webOnly) {
    rows = webRotations();
    keepPlayerLog();
    child.stop();
    printRows();
    return 0;
  }

  nlohmann::json blue = oneZoneCampaign(
      stack, "bench-blue",
      nlohmann::json::array({imageItem(stack, "landscape.png", 600), imageItem(stack, "poster.jpg", 600)}));
  nlohmann::json red = oneZoneCampaign(
      stack, "bench-red",
      nlohmann::json::array({imageItem(stack, "poster.jpg", 600), imageItem(stack, "landscape.png", 600)}));

  Usage still;
  if (!o.videoOnly) {
    note("first campaign: downloads its media");
    auto [from, sent] = publish(blue);
    synced(from);
    if (!waitShown(Shown::Blue, 30000)) throw std::runtime_error("the first campaign never showed");
    pump(1000);

    note("campaign switches with cached media");
    // Each publish carries a content revision of its own, and a copy proves itself only for the
    // revision it was fetched under: the CMS serves every picture again at each switch.
    auto served = [&] {
      return stack.cms().media().completedDownloads("landscape.png") + stack.cms().media().completedDownloads("poster.jpg");
    };
    const int servedBefore = served();
    std::vector<double> switches;
    for (int i = 0; i < o.switches; ++i) {
      bool toRed = i % 2 == 0;
      auto [f, t0] = publish(toRed ? red : blue);
      if (waitShown(toRed ? Shown::Red : Shown::Blue, 20000)) {
        switches.push_back(nowMs() - t0);
        note(fmt("switch %.0f: ", i + 1) + fmt("%.1f ms", switches.back()));
      }
      synced(f);
      pump(1500);
    }
    const double servedPerSwitch = double(served() - servedBefore) / o.switches;
    if (shownAt(screen) != Shown::Red) {
      auto [f, t0] = publish(red);
      (void)t0;
      synced(f);
      waitShown(Shown::Red, 20000);
    }
    double switchMedian = median(switches);
    double switchMax = switches.empty() ? -1 : *std::max_element(switches.begin(), switches.end());
    rows.push_back({fmt("publish_campaign (CMS sent) to first frame, cached media (median of %.0f", switches.size()) +
                        fmt("; %.1f files served by the CMS per switch)", servedPerSwitch),
                    switches.empty() ? "never" : fmt("%.0f ms (max %.0f)", switchMedian, switchMax),
                    fmt("< %.0f ms, max < ", kPublishTargetMs) + fmt("%.0f ms", kPublishMaxTargetMs),
                    passFail(!switches.empty() && switches.size() == size_t(o.switches) && switchMedian < kPublishTargetMs &&
                             switchMax < kPublishMaxTargetMs)});

    if (o.publishOnly) {
      keepPlayerLog();
      child.stop();
      printRows();
      return 0;
    }

    note(fmt("static image campaign: %.0f s", o.seconds));
    pump(2000);
    still = measure(child.pid(), o.seconds, o.xserverPid);
    keepSmaps(child.pid(), "static");
  }

  note("1080p video campaign");
  nlohmann::json videoItem = {{"id", "media-clip1080"},
                              {"item_id", "item-clip1080"},
                              {"mediaType", "video"},
                              {"mediaUrl", stack.cms().mediaUrl("clip1080.mp4")},
                              {"settings", {{"duration", 10}, {"loop", true}, {"volume", 0}, {"transition", "none"},
                                            {"content_id", "content-clip1080"}}},
                              {"schedule", {{"always_play", true}}}};
  const std::streamoff logBeforeVideo = fileSize(debugLogFile);
  auto [vf, vt] = publish(oneZoneCampaign(stack, "bench-video", nlohmann::json::array({videoItem})));
  (void)vt;
  synced(vf);
  if (!waitForMotion(screen, 30000)) note("the video zone does not seem to move");
  pump(2000);
  Usage video = measure(child.pid(), o.seconds, o.xserverPid);
  keepSmaps(child.pid(), "video");

  // Leaving the video tears its element down, which logs the sink's frame counts.
  auto [bf, bt] = publish(red);
  (void)bt;
  synced(bf);
  waitShown(Shown::Red, 20000);
  Frames frames;
  lvtest::runLoopUntil([&] {
    frames = videoFrames(debugLogFile, logBeforeVideo);
    return frames.rendered >= 0;
  }, 10000);

  std::vector<Row> rotationRows = o.videoOnly || o.memoryOnly ? std::vector<Row>{} : webRotations();
  if (!o.videoOnly && !o.memoryOnly) {
    std::vector<Row> growthRows = webGrowth();
    rotationRows.insert(rotationRows.end(), growthRows.begin(), growthRows.end());
  }
  keepPlayerLog();
  child.stop();

  note(fmt("mpv on the same file: %.0f s", o.seconds));
  pump(500);
  std::vector<Rgb> beforeMpv = screen.probe();
  Child mpv({"mpv", "--vo=x11", "--hwdec=no", "--fs", "--loop-file=inf", "--no-audio", "--no-osc",
             "--really-quiet", o.media + "/clip1080.mp4"},
            "", home.path("mpv.log"));
  lvtest::runLoopUntil([&] { return differs(screen.probe(), beforeMpv) || !mpv.running(); }, 20000);
  waitForMotion(screen, 10000);
  pump(2000);
  Usage mpvUsage = mpv.running() ? measure(mpv.pid(), o.seconds, o.xserverPid) : Usage{};
  if (mpv.running()) keepSmaps(mpv.pid(), "mpv");
  bool mpvRan = mpv.running();
  mpv.stop();

  auto webRows = [&](const std::string& label, const Usage& u) {
    rows.push_back({label + ": web processes (" + std::to_string(u.web.processes()) + ") CPU, RSS peak",
                    fmt("%.2f %%, ", u.web.cpuPercent(u.seconds)) + fmt("%.1f MiB", u.web.peakMiB()), "reported",
                    "-"});
    if (o.xserverPid > 0)
      rows.push_back({label + ": X server CPU", fmt("%.2f %%", u.xserver.cpuPercent(u.seconds)), "reported", "-"});
  };
  if (!o.videoOnly) {
    rows.push_back({"static image: player CPU (% of one core)", fmt("%.2f %%", still.main.cpuPercent(still.seconds)),
                    fmt("< %.0f %%", kStaticCpuTargetPercent),
                    passFail(still.main.cpuPercent(still.seconds) < kStaticCpuTargetPercent)});
    rows.push_back({"static image: player resident memory (peak / mean)",
                    fmt("%.1f / %.1f MiB", still.main.peakMiB(), still.main.meanMiB()),
                    fmt("< %.0f MiB", kStaticRssTargetMiB), passFail(still.main.peakMiB() < kStaticRssTargetMiB)});
    rows.push_back({"static image: player PSS (peak)", fmt("%.1f MiB", still.main.peakPssMiB()), "reported", "-"});
    rows.push_back({"static image: player private memory (private dirty, peak)",
                    fmt("%.1f MiB", still.main.peakPrivateMiB()), fmt("< %.0f MiB", kStaticPrivateTargetMiB),
                    passFail(still.main.peakPrivateMiB() > 0 && still.main.peakPrivateMiB() < kStaticPrivateTargetMiB)});
    webRows("static image", still);
  }

  const double playerVideoCpu = video.main.cpuPercent(video.seconds);
  const double mpvCpu = mpvUsage.main.cpuPercent(mpvUsage.seconds);
  rows.push_back({"1080p video: player CPU (% of one core)", fmt("%.1f %%", playerVideoCpu), "-", "-"});
  rows.push_back({"1080p video: mpv --vo=x11 --hwdec=no --fs CPU", mpvRan ? fmt("%.1f %%", mpvCpu) : "did not run",
                  "-", "-"});
  rows.push_back({"1080p video: player CPU / mpv CPU", mpvRan && mpvCpu > 0 ? fmt("%.2fx", playerVideoCpu / mpvCpu) : "-",
                  "reported", "-"});
  const double rssRatio = mpvUsage.main.peakMiB() > 0 ? video.main.peakMiB() / mpvUsage.main.peakMiB() : -1;
  rows.push_back({"1080p video: player resident memory (peak / mean)",
                  fmt("%.1f / %.1f MiB", video.main.peakMiB(), video.main.meanMiB()) +
                      (rssRatio > 0 ? fmt(" (%.2fx mpv)", rssRatio) : ""),
                  fmt("<= %.1fx mpv", kVideoRssTargetRatio), passFail(rssRatio > 0 && rssRatio <= kVideoRssTargetRatio)});
  rows.push_back({"1080p video: mpv resident memory (peak / mean)",
                  fmt("%.1f / %.1f MiB", mpvUsage.main.peakMiB(), mpvUsage.main.meanMiB()), "-", "-"});
  // The same pages shared with other programs count in part in PSS, and not at all in private memory.
  auto againstMpv = [&](double player, double mpv) {
    return fmt("%.1f MiB", player) + (mpv > 0 ? fmt(" (%.2fx mpv's ", player / mpv) + fmt("%.1f MiB)", mpv) : "");
  };
  rows.push_back({"1080p video: player PSS (peak)", againstMpv(video.main.peakPssMiB(), mpvUsage.main.peakPssMiB()),
                  "reported", "-"});
  rows.push_back({"1080p video: player private memory (private dirty, peak)",
                  againstMpv(video.main.peakPrivateMiB(), mpvUsage.main.peakPrivateMiB()), "reported", "-"});
  webRows("1080p video", video);
  if (o.xserverPid > 0) {
    const double mpvX = mpvUsage.xserver.cpuPercent(mpvUsage.seconds);
    const double playerX = video.xserver.cpuPercent(video.seconds);
    rows.push_back({"1080p video: X server CPU beside mpv", fmt("%.2f %%", mpvX), "reported", "-"});
    const bool xKnown = mpvRan && mpvX > 0;
    rows.push_back({"1080p video: X server CPU beside the player / beside mpv",
                    xKnown ? fmt("%.2fx", playerX / mpvX) : "-", fmt("<= %.1fx", kVideoXserverTargetRatio),
                    passFail(xKnown && playerX / mpvX <= kVideoXserverTargetRatio)});
    const bool known = mpvRan && mpvCpu + mpvX > 0;
    const double ratio = known ? (playerVideoCpu + playerX) / (mpvCpu + mpvX) : -1;
    rows.push_back({"1080p video: (player + X server) / (mpv + X server) CPU", known ? fmt("%.2fx", ratio) : "-",
                    fmt("<= %.1fx", kVideoCpuTargetRatio), passFail(known && ratio <= kVideoCpuTargetRatio)});
  }
  rows.push_back({"1080p video: frames dropped by the video sink (whole play)",
                  frames.rendered < 0 ? "not reported"
                                      : fmt("%.0f of %.0f", frames.dropped, frames.rendered + frames.dropped) +
                                            fmt(" (%.0f video element", frames.elements) +
                                            (frames.elements == 1 ? "" : "s") + fmt("; %.0f not painted)", frames.replaced),
                  "0", passFail(frames.rendered > 0 && frames.dropped == 0)});
  rows.insert(rows.end(), rotationRows.begin(), rotationRows.end());

  printRows();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    // An option followed by another option (or by nothing) is a switch that is on.
    std::string k = argv[i], v = i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0 ? argv[++i] : "1";
    if (k == "--media") o.media = v;
    else if (k == "--seconds") o.seconds = std::max(1, std::atoi(v.c_str()));
    else if (k == "--startup-runs") o.startupRuns = std::max(1, std::atoi(v.c_str()));
    else if (k == "--switches") o.switches = std::max(1, std::atoi(v.c_str()));
    else if (k == "--xserver-pid") o.xserverPid = std::atoi(v.c_str());
    else if (k == "--rotation-seconds") o.rotationSeconds = std::max(1, std::atoi(v.c_str()));
    else if (k == "--player") o.player = v;
    else if (k == "--publish-only") o.publishOnly = v != "0";
    else if (k == "--web-only") o.webOnly = v != "0";
    else if (k == "--video-only") o.videoOnly = v != "0";
    else if (k == "--memory-only") o.memoryOnly = v != "0";
    else if (k == "--smaps") o.smapsDir = v;
    else if (k == "--player-log") o.playerLog = v;
    else if (k == "--startup-only") o.startupOnly = v != "0";
    else if (k == "--startup-logs") o.startupLogs = v;
    else if (k == "--web-growth-only") o.webGrowthOnly = v != "0";
    else if (k == "--hours") o.growthHours = std::max(0.001, std::atof(v.c_str()));
    else if (k == "--growth-rotation-seconds") o.growthRotationSeconds = std::max(1, std::atoi(v.c_str()));
    else if (k == "--growth-sample-seconds") o.growthSampleSeconds = std::max(1, std::atoi(v.c_str()));
    else if (k == "--growth-samples") o.growthSamples = v;
    else if (k == "--growth-figures") o.growthFigures = v;
  }
  if (!o.growthFigures.empty()) {  // the figures of a samples file, of a run still going or ended
    for (const auto& [name, g] : lvbench::growthStretches(lvbench::readGrowthSamples(o.growthFigures)))
      std::printf("%s %s\n", name.c_str(), lvbench::growthText(g).c_str());
    return 0;
  }
  if (o.media.empty()) {
    std::fprintf(stderr, "usage: bench_main_road --media DIR [--seconds N] [--startup-runs N] [--switches N] "
                         "[--xserver-pid PID] [--video-only 1]\n");
    return 2;
  }
  try {
    return run(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_main_road: %s\n", e.what());
    return 1;
  }
}
