// The demo on a machine without a display: scripts/demo.sh runs the player on a screen of its
// own, and the sample campaign fills that whole screen, as on a signage screen; the screenshot
// a newcomer opens shows it.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <sstream>
#include <string>

#include "cms_sim/owned_process.hpp"
#include "core/paths.hpp"
#include "support/offscreen_shots.hpp"
#include "support/temp_home.hpp"

namespace {

using lvtest::Rgb;

// The sample campaign's zones on a 1920x1080 screen: the logo's yellow circle in the right
// middle zone and the text page's dark blue in the bottom band. A window of 1280x720 in the
// screen's corner leaves both black. Each zone runs its own loop: the logo fades in again at
// each of its rounds, and the bottom band shows the page for 8 s of every 14 (the text item
// and the page's own load take the rest), so one screenshot shows the one, another the other.
struct Filled {
  bool logo = false;
  bool page = false;
  std::string looks;  // what each screenshot showed
};

void lookAt(const std::string& screenshot, Filled& filled) {
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(screenshot.c_str(), nullptr);
  if (!shot) return;
  const bool full = gdk_pixbuf_get_width(shot) == 1920 && gdk_pixbuf_get_height(shot) == 1080;
  const Rgb logo = full ? lvtest::pixelOf(shot, 1460, 540) : Rgb{-1, -1, -1};
  const Rgb page = full ? lvtest::pixelOf(shot, 1900, 1070) : Rgb{-1, -1, -1};
  g_object_unref(shot);
  std::ostringstream out;
  out << "logo " << logo << ", page " << page << "\n";
  filled.looks += out.str();
  filled.logo = filled.logo || (logo.r > 200 && logo.g > 140 && logo.b < 80);
  filled.page = filled.page || (page.b > 30 && page.r < 40);
}

TEST(DemoScreen, WithoutADisplayTheSampleCampaignFillsTheScreen) {
  lvtest::TempHome home;
  const std::string demoDir = home.path("demo");
  lvsim::OwnedProcessOptions options;
  options.outputFile = home.path("demo.log");
  options.environment = {{"DEMO_DIR", demoDir},
                         {"DEMO_BUILT", "1"},
                         {"BUILD_DIR", lvtest::binaryDir()},
                         {"DISPLAY", ""}};
  // In a process group of its own, so that the X server, the CMS and the player it starts end
  // with it.
  std::unique_ptr<lvsim::OwnedProcess> demo =
      lvsim::OwnedProcess::start({"setsid", "bash", lvtest::sourceDir() + "/scripts/demo.sh"}, options);
  // The demo writes a new screenshot every 10 s; each new one is looked at once.
  Filled seen;
  const std::string screenshot = demoDir + "/screenshot.png";
  gint64 lookedAt = 0;
  const bool filled = lvtest::runLoopUntil([&] {
    g_usleep(20000);
    GStatBuf st;
    if (g_stat(screenshot.c_str(), &st) != 0 || st.st_mtime * 1000000LL + st.st_mtim.tv_nsec / 1000 == lookedAt) return false;
    lookedAt = st.st_mtime * 1000000LL + st.st_mtim.tv_nsec / 1000;
    lookAt(screenshot, seen);
    return seen.logo && seen.page;
  }, 180000);
  ::kill(-demo->pid(), SIGTERM);
  demo->stop(15000);
  EXPECT_TRUE(filled) << seen.looks << lv::readFileText(home.path("demo.log")).value_or("") << "\n"
                      << lv::readFileText(demoDir + "/player.log").value_or("").substr(0, 4000);
}

}  // namespace
