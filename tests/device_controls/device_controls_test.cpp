// Screen rotation through the Wayland compositor's output tool, and the maintenance console
// shortcut on the hardware keyboard.
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "platform/hardware_keyboard.hpp"
#include "platform/preferences.hpp"
#include "services/linux_maintenance_shortcut.hpp"
#include "services/linux_wayland_rotation.hpp"
#include "support/temp_home.hpp"
#include "utils/configuration_errors.hpp"
#include "utils/debug_log.hpp"

namespace lvtest {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// Two outputs, the first disabled.
const char* kTwoOutputs =
    "if [ $# -eq 0 ]; then printf 'Virtual-1 \"Unknown\"\\n  Enabled: no\\nHDMI-A-1 \"Monitor\"\\n  Enabled: yes\\n'; fi";

class RotationTest : public ::testing::Test {
 protected:
  void TearDown() override { g_unsetenv("LUMENVIA_ROTATE"); }
  TempHome home;
  FakePrograms fakes;
  lv::WaylandRotation& rotation = lv::WaylandRotation::instance();
};

TEST_F(RotationTest, RotationsTransformsAndOutputs) {
  struct Case {
    std::string text;
    std::optional<std::string> normalised, transform;
  };
  for (const auto& c : std::vector<Case>{{" Landscape ", "0", "normal"},
                                         {"normal", "0", "normal"},
                                         {"90", "90", "270"},
                                         {"180", "180", "180"},
                                         {"270", "270", "90"},
                                         {"45", std::nullopt, std::nullopt},
                                         {"portrait", std::nullopt, std::nullopt}}) {
    EXPECT_EQ(lv::normaliseRotation(c.text), c.normalised) << c.text;
    EXPECT_EQ(c.normalised ? lv::waylandTransform(*c.normalised) : std::nullopt, c.transform) << c.text;
  }
  EXPECT_EQ(lv::firstWaylandOutput("A-1 \"x\"\n  Enabled: no\n\nB-2 \"y\"\n  Enabled: yes\n"), "B-2");
  EXPECT_EQ(lv::firstWaylandOutput("A-1 \"x\"\n  Enabled: no\nB-2 \"y\"\n  Enabled: no\n"), "A-1");
  EXPECT_EQ(lv::firstWaylandOutput("\n\n"), std::nullopt);
}

TEST_F(RotationTest, ApplyTurnsTheEnabledOutputAndRemembersTheRotation) {
  fakes.add("wlr-randr", kTwoOutputs);
  EXPECT_EQ(runTask(rotation.apply("landscape")), "Screen rotated to 0 on HDMI-A-1");
  EXPECT_EQ(fakes.calls("wlr-randr"), (Calls{{}, {"--output", "HDMI-A-1", "--transform", "normal"}}));
  EXPECT_EQ(lv::Preferences::instance().getString("linux_wayland_rotation"), "0");

  EXPECT_THROW(runTask(rotation.apply("45")), lv::FormatError);
  EXPECT_EQ(fakes.calls("wlr-randr").size(), 2u) << "a bad rotation runs nothing";
}

TEST_F(RotationTest, FailuresOfTheToolAreStateErrors) {
  fakes.add("wlr-randr", "echo '  no compositor  ' >&2; exit 1");
  try {
    runTask(rotation.apply("90"));
    ADD_FAILURE() << "no error";
  } catch (const lv::StateError& e) {
    EXPECT_EQ(e.message(), "wlr-randr: no compositor");
  }
  fakes.add("wlr-randr", "exit 0");
  try {
    runTask(rotation.apply("90"));
    ADD_FAILURE() << "no error";
  } catch (const lv::StateError& e) {
    EXPECT_EQ(e.message(), "No display found by wlr-randr");
  }
  EXPECT_TRUE(runTask(rotation.available()));
  fakes.add("wlr-randr", "exit 2");
  EXPECT_FALSE(runTask(rotation.available()));
}

TEST_F(RotationTest, AToolThatDoesNotAnswerIsStoppedAfterTenSeconds) {
  VirtualTime time;
  fakes.add("wlr-randr", "exec sleep 600");
  auto turning = lv::launch(rotation.apply("90"));
  ASSERT_TRUE(runLoopUntil([&] { return fakes.calls("wlr-randr").size() == 1; }));
  time.advance(lv::Millis(10000));
  ASSERT_TRUE(runLoopUntil([&] { return turning.isDone(); }));
  try {
    waitFor(turning);
    ADD_FAILURE() << "no error";
  } catch (const lv::StateError& e) {
    EXPECT_EQ(e.message(), "wlr-randr: timed out after 10000 ms");
  }
}

TEST_F(RotationTest, RestoreUsesTheRememberedRotationOrTheEnvironment) {
  fakes.add("wlr-randr", kTwoOutputs);
  g_setenv("LUMENVIA_ROTATE", "90", TRUE);
  runTask(rotation.restore());
  EXPECT_EQ(fakes.calls("wlr-randr").back(), (std::vector<std::string>{"--output", "HDMI-A-1", "--transform", "270"}));
  EXPECT_FALSE(lv::Preferences::instance().getString("linux_wayland_rotation")) << "a restore is not remembered";

  lv::Preferences::instance().setString("linux_wayland_rotation", "180");
  runTask(rotation.restore());
  EXPECT_EQ(fakes.calls("wlr-randr").back(), (std::vector<std::string>{"--output", "HDMI-A-1", "--transform", "180"}));

  lv::Preferences::instance().remove("linux_wayland_rotation");
  g_setenv("LUMENVIA_ROTATE", "upside", TRUE);
  size_t before = fakes.calls("wlr-randr").size();
  runTask(rotation.restore());
  EXPECT_EQ(fakes.calls("wlr-randr").size(), before) << "a value that does not normalise does nothing";
}

class ShortcutTest : public ::testing::Test {
 protected:
  ShortcutTest() {
    shortcut.clock = [this] { return nowMicros; };
    shortcut.consoleOpener = [this] {
      ++opened;
      return lv::readyFuture();
    };
  }
  // Types the keys, each `gapMs` after the previous one; the answers of the handler.
  std::vector<bool> type(const std::string& digits, int gapMs, bool withShift = false) {
    std::vector<bool> handled;
    for (char d : digits) {
      nowMicros += int64_t(gapMs) * 1000;
      handled.push_back(shortcut.key(std::string(1, d), withShift, false));
    }
    lvtest::pumpLoop(5);
    return handled;
  }
  int64_t nowMicros = 1'000'000'000;
  int opened = 0;
  lv::LinuxMaintenanceShortcut shortcut;
};

TEST_F(ShortcutTest, TheAccessCodeOpensTheConsoleOnceAndConsumesOnlyItsLastKey) {
  EXPECT_EQ(type("5316", 100), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(type("5316", 10), (std::vector<bool>{false, false, false, false})) << "four presses within 150 ms";
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(type("95316", 100).back(), true) << "only the last four digits count";
  EXPECT_EQ(opened, 2);
}

TEST_F(ShortcutTest, OtherKeysPausesAndModifiersStartTheSequenceAgain) {
  type("53", 100);
  EXPECT_FALSE(shortcut.key("A", false, false));
  EXPECT_EQ(type("16", 100), (std::vector<bool>{false, false})) << "a letter in between";
  type("531", 100);
  EXPECT_EQ(type("6", 100, true), (std::vector<bool>{false})) << "a digit typed with Shift";
  type("53", 100);
  EXPECT_EQ(type("16", 2100), (std::vector<bool>{false, false})) << "a pause of 2.1 s";
  EXPECT_EQ(type("5316", 2000).back(), true) << "2 s between keys is still one sequence";
  EXPECT_EQ(opened, 1);
}

TEST(ShortcutSetting, TheAccessCodeIsASettingWithTheBuiltInDefault) {
  struct Case {
    const char* setting;  // nullptr: unset
    std::string code;
  };
  for (const Case& c : std::vector<Case>{{nullptr, "5316"}, {"2468", "2468"}, {"000111222333", "000111222333"},
                                         {"123", "5316"}, {"12ab", "5316"}, {"", "5316"}, {"1234567890123", "5316"}}) {
    if (c.setting)
      g_setenv("LUMENVIA_MAINTENANCE_CODE", c.setting, TRUE);
    else
      g_unsetenv("LUMENVIA_MAINTENANCE_CODE");
    EXPECT_EQ(lv::LinuxMaintenanceShortcut().accessCode, c.code) << (c.setting ? c.setting : "unset");
  }
  g_unsetenv("LUMENVIA_MAINTENANCE_CODE");
}

TEST_F(ShortcutTest, AnotherCodeFromTheSettingOpensTheConsoleAndTheDefaultNoLonger) {
  shortcut.accessCode = "246802";
  EXPECT_EQ(type("5316", 100).back(), false);
  EXPECT_EQ(type("246802", 100), (std::vector<bool>{false, false, false, false, false, true}));
  EXPECT_EQ(opened, 1);
}

TEST_F(ShortcutTest, DigitsTypedIntoWebContentAreNoCode) {
  bool typing = true;
  shortcut.typingIntoContent = [&] { return typing; };
  EXPECT_EQ(type("5316", 100).back(), false);
  type("53", 100);
  typing = false;
  EXPECT_EQ(type("16", 100).back(), false) << "digits typed into a field do not count towards the code";
  EXPECT_EQ(type("5316", 100).back(), true);
  typing = true;
  EXPECT_TRUE(shortcut.key("M", true, true)) << "Ctrl+Alt+M works wherever the focus is";
  lvtest::pumpLoop(5);
  EXPECT_EQ(opened, 2);
}

TEST_F(ShortcutTest, CtrlAltMOpensAtOnceThroughTheHardwareKeyboard) {
  static bool gtkReady = gtk_init_check(nullptr, nullptr);
  (void)gtkReady;
  shortcut.attach();
  shortcut.attach();
  GdkEventKey event{};
  event.type = GDK_KEY_PRESS;
  event.keyval = GDK_KEY_m;
  event.state = GDK_CONTROL_MASK | GDK_MOD1_MASK;
  EXPECT_TRUE(lv::HardwareKeyboard::dispatch(event));
  lvtest::pumpLoop(5);
  EXPECT_EQ(opened, 1) << "one handler though attached twice";
  event.type = GDK_KEY_RELEASE;
  EXPECT_FALSE(lv::HardwareKeyboard::dispatch(event)) << "only key-down counts";
  event.type = GDK_KEY_PRESS;
  event.state = GDK_CONTROL_MASK;
  EXPECT_FALSE(lv::HardwareKeyboard::dispatch(event));
  shortcut.dispose();
  event.state = GDK_CONTROL_MASK | GDK_MOD1_MASK;
  EXPECT_FALSE(lv::HardwareKeyboard::dispatch(event)) << "no handler after dispose";
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace lvtest
