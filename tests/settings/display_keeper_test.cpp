// X11 output selection and the display keeper, against recorded `xrandr --query` outputs.
#include "platform/preferences.hpp"
#include "settings_fixture.hpp"

using lv::ordered_json;
using lv::XOutput;
using lvtest::Args;
using lvtest::Calls;

namespace {

std::string describe(const std::vector<XOutput>& outputs) {
  std::string out;
  for (const auto& o : outputs)
    out += o.name + (o.connected ? " connected" : " disconnected") + (o.primary ? " primary" : "") + " " +
           (o.width ? std::to_string(*o.width) : "-") + " " + o.rotation + "\n";
  return out;
}

TEST(XOutputParse, RecordedOutputs) {
  EXPECT_EQ(describe(XOutput::parse(lvtest::fixtureText("laptop_and_primary_hdmi.txt"))),
            "eDP-1 connected 1920 normal\n"
            "DP-1 disconnected - normal\n"
            "HDMI-1 connected primary 1920 normal\n"
            "DP-2 disconnected - normal\n"
            "HDMI-2 disconnected - normal\n");
  EXPECT_EQ(describe(XOutput::parse(lvtest::fixtureText("portrait_left.txt"))),
            "HDMI-1 connected primary 1080 left\n"
            "DP-1 disconnected - normal\n"
            "HDMI-2 disconnected - normal\n");
  EXPECT_EQ(describe(XOutput::parse(lvtest::fixtureText("unplugged_dp_keeps_mode.txt"))),
            "DP-1 disconnected 1920 normal\n"
            "HDMI-1 disconnected - normal\n"
            "HDMI-2 disconnected - normal\n");
  EXPECT_TRUE(XOutput::parse(lvtest::fixtureText("no_outputs.txt")).empty());
}

TEST(XOutputPick, Rules) {
  // The primary one, whatever the order of the lines.
  EXPECT_EQ(XOutput::pick(XOutput::parse(lvtest::fixtureText("laptop_and_primary_hdmi.txt")))->name, "HDMI-1");
  // The first connected one without a primary.
  EXPECT_EQ(XOutput::pick(XOutput::parse(lvtest::fixtureText("hdmi_plugged_dp_stale.txt")))->name, "HDMI-1");
  // None connected: one that still has a mode.
  EXPECT_EQ(XOutput::pick(XOutput::parse(lvtest::fixtureText("unplugged_dp_keeps_mode.txt")))->name, "DP-1");
  EXPECT_EQ(XOutput::pick(XOutput::parse(lvtest::fixtureText("fallback_on_hdmi2.txt")))->name, "HDMI-2");
  EXPECT_EQ(XOutput::pick(XOutput::parse(lvtest::fixtureText("no_screen.txt"))), std::nullopt);
  std::vector<XOutput> activeOnly = XOutput::parse("VGA-1 disconnected 1024x768+0+0\nDP-3 disconnected primary 800x600+0+0\n");
  EXPECT_EQ(XOutput::pick(activeOnly)->name, "DP-3");
}

class DisplayKeeper : public lvtest::SettingsTest {};

TEST_F(DisplayKeeper, PendingRotationIsAppliedWhenAScreenIsPluggedIn) {
  screens("unplugged_dp_keeps_mode.txt");
  startStore();
  // No connected output, but DP-1 holds a mode: it is used and not switched off.
  apply(ordered_json::parse(R"({"screen_rotation": 180})"));
  EXPECT_EQ(calls("xrandr"), (Calls{{"--output", "DP-1", "--rotate", "inverted"}}));
  EXPECT_EQ(result("screen_rotation")["status"], "applied");

  // The screen moves to HDMI-1; DP-1 keeps its stale mode until the keeper switches it off.
  screens("hdmi_plugged_dp_stale.txt", "hdmi_after_dp_off.txt");
  forgetCalls("xrandr");
  ticks(1);
  EXPECT_EQ(calls("xrandr"), (Calls{{"--output", "DP-1", "--off"}, {"--output", "HDMI-1", "--rotate", "inverted"}}));
  ASSERT_EQ(acknowledgements.size(), 1u);
  EXPECT_EQ(acknowledgements[0]["results"]["screen_rotation"],
            ordered_json::parse(R"({"status":"applied","value":180,"message":""})"));
  EXPECT_TRUE(logged("Screen rotation 180 applied on HDMI-1", "info"));
  // Enforced from then on, and quiet while it holds.
  forgetCalls("xrandr");
  ticks(3);
  EXPECT_TRUE(calls("xrandr").empty());
  EXPECT_EQ(acknowledgements.size(), 1u);
}

TEST_F(DisplayKeeper, WaitingRotationFinishesOnTheFirstTickWithAScreen) {
  screens("no_screen.txt");
  startStore();
  apply(ordered_json::parse(R"({"screen_rotation": "270"})"));
  ASSERT_EQ(result("screen_rotation")["status"], "pending");
  ticks(2);
  EXPECT_TRUE(acknowledgements.empty());
  screens("single_hdmi.txt");
  ticks(1);
  EXPECT_EQ(calls("xrandr"), (Calls{{"--output", "HDMI-1", "--rotate", "left"}}));
  ASSERT_EQ(acknowledgements.size(), 1u);
  EXPECT_EQ(acknowledgements[0]["results"]["screen_rotation"]["status"], "applied");
  // The record is saved: a restart finds it applied.
  EXPECT_NE(lv::Preferences::instance().getString("linux_configuration")->find(R"("screen_rotation":{"status":"applied")"),
            std::string::npos);
}

TEST_F(DisplayKeeper, RotatedBackByOthersIsRotatedAgain) {
  screens("portrait_left.txt");
  startStore();
  apply(ordered_json::parse(R"({"screen_rotation": 270})"));
  EXPECT_EQ(result("screen_rotation")["status"], "applied");
  forgetCalls("xrandr");
  ticks(2);
  EXPECT_TRUE(calls("xrandr").empty());  // showing "left" already
  EXPECT_TRUE(acknowledgements.empty());
  screens("single_hdmi.txt");  // someone turned it back to normal
  ticks(1);
  EXPECT_EQ(calls("xrandr"), (Calls{{"--output", "HDMI-1", "--rotate", "left"}}));
  EXPECT_EQ(acknowledgements.size(), 1u);
}

TEST_F(DisplayKeeper, StoredRotationIsReappliedAtStart) {
  startStore();
  apply(ordered_json::parse(R"({"screen_rotation": 90})"));
  screens("single_hdmi.txt");  // a new X server starts unrotated
  forgetCalls("xrandr");
  startStore();
  EXPECT_EQ(calls("xrandr"), (Calls{{"--output", "HDMI-1", "--rotate", "right"}}));
  EXPECT_EQ(result("screen_rotation")["status"], "applied");
  EXPECT_TRUE(acknowledgements.empty());
}

TEST_F(DisplayKeeper, KioskWithoutAScreenLightsTheFallbackMode) {
  env.set("LUMENVIA_KIOSK", "1");
  screens("no_screen.txt", "", "fallback_on_hdmi2.txt");
  startStore();
  EXPECT_EQ(calls("xrandr"),
            (Calls{{"--newmode", "lumenvia_1920x1080", "173.00", "1920", "2048", "2248", "2576", "1080", "1083", "1088",
                    "1120", "-hsync", "+vsync"},
                   {"--addmode", "HDMI-2", "lumenvia_1920x1080"},
                   {"--output", "HDMI-2", "--mode", "lumenvia_1920x1080", "--primary"}}));
  EXPECT_TRUE(logged("No screen detected: running HDMI-2 at 1920x1080 until one is connected", "warning"));
  // The output lit that way is the one settings act on.
  forgetCalls("xrandr");
  apply(ordered_json::parse(R"({"brightness": {"value": 70}})"));
  EXPECT_EQ(calls("xrandr"), (Calls{{"--output", "HDMI-2", "--brightness", "0.70"}}));
}

TEST_F(DisplayKeeper, KioskOutputSelectionFallsBackWhenNothingIsLit) {
  env.set("LUMENVIA_KIOSK", "1");
  fakes.add("xrandr",
            "if [ \"$1\" = --query ]; then cat '" + fakes.dir() + "/xrandr.query'; fi\n"
            "if [ \"$1\" = --newmode ]; then echo 'X Error of failed request: BadName' >&2; exit 1; fi");
  screens("no_screen.txt");
  startStore();  // the keeper tried the fallback; the mode stays unlit in this fake
  forgetCalls("xrandr");
  apply(ordered_json::parse(R"({"screen_rotation": 90})"));
  // _output lit the fallback on HDMI-2 and rotated it, although creating the mode failed.
  Calls seen = calls("xrandr");
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[2], (Args{"--output", "HDMI-2", "--mode", "lumenvia_1920x1080", "--primary"}));
  EXPECT_EQ(seen[3], (Args{"--output", "HDMI-2", "--rotate", "right"}));
}

TEST_F(DisplayKeeper, KioskWithoutAnyOutputWaits) {
  env.set("LUMENVIA_KIOSK", "1");
  screens("no_outputs.txt");
  startStore();
  EXPECT_TRUE(logged("Display check: Bad state: No X11 outputs", "error"));
  apply(ordered_json::parse(R"({"screen_rotation": 90})"));
  EXPECT_EQ(result("screen_rotation")["message"], "Waiting for a screen: No X11 outputs");
}

TEST_F(DisplayKeeper, FailingXrandrIsLoggedAndTheTickGoesOn) {
  startStore();
  apply(ordered_json::parse(R"({"screen_rotation": 90})"));
  fakes.add("xrandr", "echo \"Can't open display \" >&2; exit 1");
  setNow(2026, 1, 5, 2, 59, 55);
  apply(ordered_json::parse(R"({"reboot": {"day": "daily", "time": "03:00"}})"));
  ticks(1);
  EXPECT_TRUE(logged("Display check: Bad state: xrandr: Can't open display", "error"));
  EXPECT_EQ(calls("systemctl").size(), 1u);
}

}  // namespace
