// Campaigns scheduled for other hours or other days, through the shipped root on the virtual
// clock: the player stays on the no-content screen while the window is shut (through the
// campaign view's 8-second re-checks, the rotation's 30-second re-checks and a restart), plays
// the campaign when the window opens and leaves it when the window closes.
#include <gtest/gtest.h>

#include <ctime>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "root/root_fixture.hpp"
#include "rules/tz_guard.hpp"
#include "utils/globle_variable.hpp"
#include "support/gui_fixtures.hpp"
#include "support/offscreen_shots.hpp"
#include "utils/debug_log.hpp"

namespace {

using lv::Millis;
using lv::MqttState;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xff0000;
// A corner of the screen and its middle: the no-content screen is black at the corner; the
// campaign's one zone is red everywhere.
constexpr int kCornerX = 40, kCornerY = 40, kMiddleX = 960, kMiddleY = 700;

std::string localText(lv::WallTime t, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// The start of the minute of t.
lv::WallTime minuteOf(lv::WallTime t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  return std::chrono::system_clock::from_time_t(seconds - local.tm_sec);
}

std::string debugLogFrom(size_t from) {
  const std::string text = lv::readFileText(lv::debugLogPath()).value_or("");
  return text.size() > from ? text.substr(from) : std::string();
}

bool near(uint32_t colour, uint32_t expected) {
  for (int shift : {16, 8, 0})
    if (std::abs(int(colour >> shift & 0xff) - int(expected >> shift & 0xff)) > 24) return false;
  return true;
}

class RootSchedule : public lvtest::RootTest {
 protected:
  // A campaign of one red zone over the whole screen (its picture shown for longer than the
  // test), played 20 s at a time and allowed only by its one restriction.
  json scheduledCampaign(const std::string& syncId, const json& restriction) {
    cms().media().addFile("red.png", lvtest::solidPngBytes({0xff, 0x00, 0x00}, 64, 36));
    json item = {{"id", "red"}, {"item_id", "red"}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl("red.png")},
                 {"settings", {{"duration", 600}}}};
    json message = campaignMessage(
        syncId, json::array({{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"mediaItems", {item}}}}));
    json& campaign = message["data"]["playerCampaigns"][0];
    campaign["campaign_settings"] = {{"duration", "20"}};
    campaign["campaign_schedule"] = {{"always_play", false}, {"restrictions", json::array({restriction})}};
    return message;
  }

  // Publishes the campaign and waits until the campaign view it brought has been replaced by
  // the no-content screen (the first rotation step found nothing to play).
  void publish(const json& message) {
    const size_t logFrom = lv::readFileText(lv::debugLogPath()).value_or("").size();
    command(message);
    auto ack = ackFor(message.value("sync_id", ""));
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->value("status", ""), "ok") << ack->dump();
    awaitCampaignViewReplaced(logFrom);
  }
  void awaitCampaignViewReplaced(size_t logFrom) {
    ASSERT_TRUE(settle([&] {
      return lv::contains(debugLogFrom(logFrom), "state -> MqttState.noContent (was MqttState.campaignScreen)") && onNoContent();
    })) << onNoContent() << debugLogFrom(logFrom);
  }

  // The no-content screen is the one on screen, in its pixels too.
  ::testing::AssertionResult onNoContent() {
    if (player().state != MqttState::noContent) return ::testing::AssertionFailure() << "state " << int(player().state);
    if (!lvtest::findNamed(root_->widget(), "NoContentView")) return ::testing::AssertionFailure() << "no NoContentView";
    if (lvtest::findNamed(root_->widget(), "CampaignView")) return ::testing::AssertionFailure() << "a CampaignView";
    const uint32_t corner = lvtest::windowPixel(window_, kCornerX, kCornerY);
    const uint32_t middle = lvtest::windowPixel(window_, kMiddleX, kMiddleY);
    if (!near(corner, 0x000000) || near(middle, kRed))
      return ::testing::AssertionFailure() << std::hex << "corner " << corner << ", middle " << middle;
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult playing() {
    if (player().state != MqttState::campaignScreen) return ::testing::AssertionFailure() << "state " << int(player().state);
    const uint32_t corner = lvtest::windowPixel(window_, kCornerX, kCornerY);
    const uint32_t middle = lvtest::windowPixel(window_, kMiddleX, kMiddleY);
    if (!near(corner, kRed) || !near(middle, kRed))
      return ::testing::AssertionFailure() << std::hex << "corner " << corner << ", middle " << middle;
    return ::testing::AssertionSuccess();
  }

  // Virtual time passes in steps of a second, the screen checked after each; answers the
  // first failure.
  ::testing::AssertionResult stays(Millis d, const std::function<::testing::AssertionResult()>& check) {
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    advance(d, 1s, [&] {
      if (result) result = check();
    });
    return result;
  }
  ::testing::AssertionResult staysOnNoContent(Millis d) { return stays(d, [this] { return onNoContent(); }); }
  ::testing::AssertionResult staysPlaying(Millis d) { return stays(d, [this] { return playing(); }); }
  void advanceTo(lv::WallTime t) {
    advance(std::chrono::duration_cast<Millis>(t - lv::Clock::instance().now()), 1s);
  }
  // Lets virtual time pass a second at a time until the check holds, for at most `d`.
  bool within(Millis d, const std::function<bool()>& check) {
    for (Millis passed(0); passed <= d; passed += 1s) {
      letNetworkRun(20);
      if (check()) return true;
      advance(1s, 1s);
    }
    return false;
  }

  // The player ends as a process end ends it and starts again on the same home, with the
  // stored campaign, which again first comes up in a campaign view.
  void restart() {
    settle([&] {
      bool open = false;
      for (const auto& r : cms().log().all()) open = open || r.outcome == "pending";
      return !open && !player().mqttConnecting();
    });
    letNetworkRun(100);
    const size_t logFrom = lv::readFileText(lv::debugLogPath()).value_or("").size();
    gtk_widget_destroy(window_);
    window_ = nullptr;
    root_ = nullptr;
    lv::currentPlayerCode().clear();
    letNetworkRun(100);
    startShippedRoot(code);
    awaitCampaignViewReplaced(logFrom);
  }

  lvtest::TzGuard tz{lvtest::kBerlinRule};
};

TEST_F(RootSchedule, ACampaignForOtherHoursWaitsOnNoContentPlaysInItsWindowAndEndsWithIt) {
  startShippedRoot("ROOTHRS1");
  // A window from the minute ten minutes from now through the end of the minute two later.
  const lv::WallTime opens = minuteOf(lv::Clock::instance().now() + 10min);
  const lv::WallTime closes = opens + 3min;
  const json hours = {{"type", "time"},
                      {"operator", "is-between"},
                      {"values", {localText(opens, "%H:%M"), localText(opens + 2min, "%H:%M")}}};
  publish(scheduledCampaign("hours", hours));
  // Several of the rotation's 30-second re-checks, and as many 8-second ones as a campaign view
  // would have had.
  EXPECT_TRUE(staysOnNoContent(95s));
  restart();
  EXPECT_TRUE(staysOnNoContent(40s));

  // The window opens: the next re-check plays the campaign, until the window closes.
  advanceTo(opens - 2s);
  EXPECT_TRUE(onNoContent());
  ASSERT_TRUE(within(35s, [&] { return bool(playing()); })) << playing();
  EXPECT_TRUE(lvtest::findNamed(root_->widget(), "CampaignView"));
  EXPECT_TRUE(staysPlaying(std::chrono::duration_cast<Millis>(closes - 2s - lv::Clock::instance().now())));
  // It ends at the end of the play under way (20 s).
  advanceTo(closes);
  ASSERT_TRUE(within(25s, [&] { return bool(onNoContent()); })) << onNoContent();
  EXPECT_TRUE(staysOnNoContent(65s));
}

TEST_F(RootSchedule, ACampaignForOtherDaysWaitsOnNoContentPlaysOnItsDayAndEndsWithIt) {
  startShippedRoot("ROOTDAY1");
  const lv::WallTime tomorrow = lv::Clock::instance().now() + 24h;
  const std::string day = localText(tomorrow, "%Y-%m-%d");
  const json days = {{"type", "date"}, {"operator", "is-between"}, {"values", {day, day}}};
  publish(scheduledCampaign("days", days));
  EXPECT_TRUE(staysOnNoContent(95s));
  restart();
  EXPECT_TRUE(staysOnNoContent(40s));

  // The clock reaches its day (as a clock correction moves it): the next re-check plays it.
  time->clock().setWall(tomorrow);
  ASSERT_TRUE(within(35s, [&] { return bool(playing()); })) << playing();
  EXPECT_TRUE(staysPlaying(45s));
  // The day after, it ends at the end of the play under way.
  time->clock().setWall(lv::Clock::instance().now() + 24h);
  ASSERT_TRUE(within(25s, [&] { return bool(onNoContent()); })) << onNoContent();
  EXPECT_TRUE(staysOnNoContent(65s));
}

}  // namespace
