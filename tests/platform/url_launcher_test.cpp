// The URL launcher with a handler for a scheme of its own, installed in a private data folder.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/url_launcher.hpp"
#include "support/temp_home.hpp"

namespace {

// GIO reads the data folders once per process, so they are set up before any test runs.
struct HandlerFolder {
  std::string dir;
  std::string record;
  HandlerFolder() {
    gchar* d = g_dir_make_tmp("lumenvia-urls-XXXXXX", nullptr);
    dir = d;
    g_free(d);
    record = dir + "/launched.txt";
    std::string apps = dir + "/data/applications";
    g_mkdir_with_parents(apps.c_str(), 0700);
    std::string script = dir + "/handler.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
    g_chmod(script.c_str(), 0755);
    std::ofstream(apps + "/lumenvia-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << script << " %u\n"
        << "MimeType=x-scheme-handler/lumenvia-test;\nNoDisplay=true\n";
    std::ofstream(apps + "/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/lumenvia-test=lumenvia-test-handler.desktop\n";
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  }
  ~HandlerFolder() { std::filesystem::remove_all(dir); }
};
const HandlerFolder& handlers() {
  static HandlerFolder folder;
  return folder;
}
const bool kHandlersReady = !handlers().dir.empty();

std::string launched() {
  std::ifstream f(handlers().record);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return all;
}

}  // namespace

TEST(UrlLauncher, OpensAUrlWithTheHandlerOfItsScheme) {
  ASSERT_TRUE(kHandlersReady);
  gtk_init(nullptr, nullptr);
  EXPECT_TRUE(lvtest::runTask(lv::UrlLauncher::instance().launch("lumenvia-test://screen/42?x=1")));
  EXPECT_TRUE(lvtest::runLoopUntil([] { return !launched().empty(); }, lvtest::kEventBoundMs));
  EXPECT_EQ(launched(), "lumenvia-test://screen/42?x=1\n");
}

TEST(UrlLauncher, AUrlWithoutAHandlerIsNotOpened) {
  ASSERT_TRUE(kHandlersReady);
  gtk_init(nullptr, nullptr);
  EXPECT_FALSE(lvtest::runTask(lv::UrlLauncher::instance().launch("lumenvia-unknown://nothing")));
}
