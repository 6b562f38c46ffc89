// The remote screen backend's own rules without a compositor: the kind of session, grim's
// message for a missing JPEG encoder, a missing grim, and the check of the Wayland input script
// (a real script run by the system's python3), each message once per backend.
#include <glib.h>
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "services/linux_remote_backend.hpp"
#include "support/temp_home.hpp"

namespace {

// Sets an environment variable (none: unsets it) until the object ends.
class EnvValue {
 public:
  EnvValue(const char* name, const char* value) : name_(name) {
    if (const char* old = g_getenv(name)) old_ = old;
    value ? (void)g_setenv(name, value, TRUE) : g_unsetenv(name);
  }
  ~EnvValue() { old_ ? (void)g_setenv(name_, old_->c_str(), TRUE) : g_unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(RemoteBackend, TheSessionKindAndGrimsJpegMessage) {
  const struct {
    const char* waylandDisplay;
    lv::LinuxDisplaySession kind;
  } sessions[] = {{nullptr, lv::LinuxDisplaySession::x11},
                  {"", lv::LinuxDisplaySession::x11},
                  {"  \t", lv::LinuxDisplaySession::x11},
                  {"wayland-1", lv::LinuxDisplaySession::wayland}};
  for (const auto& s : sessions) {
    EnvValue display("WAYLAND_DISPLAY", s.waylandDisplay);
    EXPECT_EQ(lv::linuxDisplaySession(), s.kind) << (s.waylandDisplay ? s.waylandDisplay : "(unset)");
    EXPECT_EQ(lv::LinuxRemoteBackend().displayKind, s.kind);
  }
  const struct {
    const char* stderrText;
    bool lacksJpeg;
  } texts[] = {{"grim: jpeg support disabled\n", true},
               {"JPEG Support Disabled", true},
               {"failed to create display", false},
               {"", false}};
  for (const auto& t : texts) EXPECT_EQ(lv::grimLacksJpeg(t.stderrText), t.lacksJpeg) << t.stderrText;
}

TEST(RemoteBackend, AMissingGrimIsToldOnceAndGivesNoPicture) {
  lvtest::TempHome home;
  lvtest::FakePrograms fakes;  // an empty folder: nothing named grim on the path
  EnvValue path("PATH", fakes.dir().c_str());
  lv::LinuxRemoteBackend backend;
  testing::internal::CaptureStdout();
  auto first = lvtest::runTask(backend.capture(home.path("frame.jpg")));
  auto second = lvtest::runTask(backend.capture(home.path("frame.jpg")));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(first.has_value());
  EXPECT_FALSE(second.has_value());
  EXPECT_EQ(occurrences(printed, "MQTT_LOGS:: grim is not installed (sudo apt install grim): "), 1u) << printed;
}

TEST(RemoteBackend, TheInputCheckRunsTheScriptAndTellsTheFirstReasonOnce) {
  const struct {
    const char* script;  // body of kiosk/wayland_input.py; none: no script
    bool available;
    const char* message;  // printed once over two checks; none: nothing printed
  } cases[] = {
      {nullptr, false, "MQTT_LOGS:: Wayland remote input helper (kiosk/wayland_input.py) is missing from the bundle"},
      {"import sys\nprint('no /dev/uinput')\nsys.exit(1)\n", false,
       "MQTT_LOGS:: Wayland remote input unavailable: no /dev/uinput"},
      {"import sys\nsys.exit(0 if sys.argv[1:] == ['check'] else 3)\n", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script ? c.script : "(no script)");
    lvtest::TempHome home;
    lv::Paths paths = lv::Paths::get();
    paths.executableDir = home.path("bin");
    paths.packageLibDir = home.path("lib");
    lv::Paths::set(paths);
    if (c.script) {
      lv::makeDirs(paths.executableDir + "/kiosk");
      ASSERT_TRUE(lv::writeFileAtomic(paths.executableDir + "/kiosk/wayland_input.py", c.script));
    }
    lv::LinuxRemoteBackend backend;
    testing::internal::CaptureStdout();
    const bool first = lvtest::runTask(backend.inputAvailable());
    const bool second = lvtest::runTask(backend.inputAvailable());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, c.available);
    EXPECT_EQ(second, c.available);
    if (c.message)
      EXPECT_EQ(occurrences(printed, c.message), 1u) << printed;
    else
      EXPECT_EQ(printed.find("MQTT_LOGS::"), std::string::npos) << printed;
    lv::Paths::reset();
  }
}

}  // namespace
