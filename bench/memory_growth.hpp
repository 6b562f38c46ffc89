#pragma once
// Memory growth of a process group over a long run: its resident and proportional set sizes
// from /proc/<pid>/smaps_rollup, sampled with the time and the number of page showings so far,
// and the growth per hour and per showing over a stretch of the run (least squares).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace lvbench {

// Private_Dirty is what a leak grows; Rss and Pss also move as other programs map and drop the
// same libraries, which a busy machine does all the time.
struct SetSizes {
  long rssKiB = 0;
  long pssKiB = 0;
  long privateDirtyKiB = 0;
  long privateCleanKiB = 0;
  long privateKiB() const { return privateDirtyKiB + privateCleanKiB; }
};

// The process's Rss and Pss, or zeros when it is gone.
inline SetSizes smapsRollup(int pid) {
  SetSizes s;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Rss:", 0) == 0) s.rssKiB = std::atol(line.c_str() + 4);
    else if (line.rfind("Pss:", 0) == 0) s.pssKiB = std::atol(line.c_str() + 4);
    else if (line.rfind("Private_Dirty:", 0) == 0) s.privateDirtyKiB = std::atol(line.c_str() + 14);
    else if (line.rfind("Private_Clean:", 0) == 0) s.privateCleanKiB = std::atol(line.c_str() + 14);
  }
  return s;
}

struct GrowthSample {
  double seconds = 0;  // since the run started
  double showings = 0;
  SetSizes web;  // summed over the group
  SetSizes largest;  // of the group's process with the most memory of its own
};

// Growth over the samples whose time lies in [fromSeconds, toSeconds].
struct Growth {
  size_t samples = 0;
  double fromSeconds = 0, toSeconds = 0;
  double dirtyMiBPerHour = 0, pssMiBPerHour = 0, rssMiBPerHour = 0;
  double dirtyKiBPerShowing = 0;
  double showings = 0;
  double dirtyStartMiB = 0, dirtyEndMiB = 0;
};

// Least-squares slope of y over x (0 when x does not vary).
inline double slope(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  if (n < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

inline Growth growthBetween(const std::vector<GrowthSample>& all, double fromSeconds, double toSeconds) {
  Growth g;
  std::vector<double> t, showings, dirty, pss, rss;
  for (const auto& s : all) {
    if (s.seconds < fromSeconds || s.seconds > toSeconds) continue;
    t.push_back(s.seconds / 3600.0);
    showings.push_back(s.showings);
    dirty.push_back(s.web.privateDirtyKiB / 1024.0);
    pss.push_back(s.web.pssKiB / 1024.0);
    rss.push_back(s.web.rssKiB / 1024.0);
  }
  g.samples = t.size();
  if (t.empty()) return g;
  g.fromSeconds = t.front() * 3600;
  g.toSeconds = t.back() * 3600;
  g.dirtyMiBPerHour = slope(t, dirty);
  g.pssMiBPerHour = slope(t, pss);
  g.rssMiBPerHour = slope(t, rss);
  g.dirtyKiBPerShowing = slope(showings, dirty) * 1024;
  g.showings = showings.back() - showings.front();
  g.dirtyStartMiB = dirty.front();
  g.dirtyEndMiB = dirty.back();
  return g;
}

inline std::string growthText(const Growth& g) {
  char text[320];
  std::snprintf(text, sizeof text,
                "%.0f-%.0f min: private dirty %+.2f MiB/h, %+.1f KiB per showing (%.0f showings), %.1f -> %.1f MiB; "
                "PSS %+.2f MiB/h, RSS %+.2f MiB/h",
                g.fromSeconds / 60, g.toSeconds / 60, g.dirtyMiBPerHour, g.dirtyKiBPerShowing, g.showings,
                g.dirtyStartMiB, g.dirtyEndMiB, g.pssMiBPerHour, g.rssMiBPerHour);
  return text;
}

// The run's stretches: the first hour and the rest (the first and second half of a run of an
// hour or less), then each whole hour of a run of two hours or more.
inline std::vector<std::pair<std::string, Growth>> growthStretches(const std::vector<GrowthSample>& all) {
  std::vector<std::pair<std::string, Growth>> out;
  if (all.size() < 2) return out;
  const double end = all.back().seconds;
  const double split = end > 3600 ? 3600 : end / 2;
  out.emplace_back("first", growthBetween(all, 0, split));
  out.emplace_back("after", growthBetween(all, split, end));
  if (end >= 7200)
    for (int h = 0; (h + 1) * 3600.0 <= end + 1; ++h)
      out.emplace_back("hour " + std::to_string(h + 1), growthBetween(all, h * 3600.0, (h + 1) * 3600.0));
  return out;
}

// The samples of a samples file (lines "seconds showings pids rss pss private_dirty ..."; lines
// starting with "#" are notes).
inline std::vector<GrowthSample> readGrowthSamples(const std::string& path) {
  std::vector<GrowthSample> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    GrowthSample s;
    char pids[4096];
    if (std::sscanf(line.c_str(), "%lf %lf %4095s %ld %ld %ld", &s.seconds, &s.showings, pids, &s.web.rssKiB,
                    &s.web.pssKiB, &s.web.privateDirtyKiB) == 6)
      out.push_back(s);
  }
  return out;
}

}  // namespace lvbench
