#include "support/private_display.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/child_ending.hpp"

namespace lvtest {

namespace {
void dieWithParent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

class DisplayEnvironment : public ::testing::Environment {
 public:
  explicit DisplayEnvironment(std::string screen) : screen_(std::move(screen)) {}
  void SetUp() override { display_ = std::make_unique<PrivateDisplay>(screen_); }
  void TearDown() override { display_.reset(); }

 private:
  std::string screen_;
  std::unique_ptr<PrivateDisplay> display_;
};
}  // namespace

PrivateDisplay::PrivateDisplay(const std::string& screen) {
  const char* previous = std::getenv("DISPLAY");
  previous_ = previous ? previous : "";
  setenv("NO_AT_BRIDGE", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  const gchar* argv[] = {"Xvfb", "-displayfd", "1", "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
  GPid pid = 0;
  gint out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                                dieWithParent, nullptr, &pid, nullptr, &out, nullptr, &error)) {
    std::string message = error ? error->message : "cannot start Xvfb";
    if (error) g_error_free(error);
    throw std::runtime_error(message);
  }
  pid_ = pid;
  std::string number;
  char c;
  while (read(out, &c, 1) == 1 && c != '\n') number.push_back(c);
  close(out);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
  endChild(pid_);
  if (previous_.empty())
    unsetenv("DISPLAY");
  else
    setenv("DISPLAY", previous_.c_str(), 1);
}

bool usePrivateDisplayForProgram(const std::string& screen) {
  ::testing::AddGlobalTestEnvironment(new DisplayEnvironment(screen));
  return true;
}

}  // namespace lvtest
