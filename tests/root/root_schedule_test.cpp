// Campaigns scheduled for other hours or other days, through the shipped root on the virtual
// clock: the player stays on the no-content screen while the window is shut (through the
// campaign view's 8-second re-checks, the rotation's 30-second re-checks and a restart), plays
// the campaign when the window opens and leaves it when the window closes. A campaign outside
// its date window shows nothing of itself at any start; one whose restrictions fail inside its
// window shows the not-scheduled screen with its texts; a deleted player goes from its campaign
// straight to the no-content screen.
#include <gtest/gtest.h>

#include <ctime>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "models/compaign_model.hpp"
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

  // A schedule that holds by its period from `start` through `end`, every day, all day long.
  static json periodSchedule(const std::string& start, const std::string& end) {
    json days = json::object();
    for (const char* d : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"}) days[d] = true;
    return {{"always_play", false},
            {"period", {{"days", days}, {"time", {{"from", "00:00"}, {"to", "23:59"}}}, {"date", {{"start", start}, {"end", end}}}}}};
  }
  // Looks at the window 25 times a second while it runs, and counts the looks, and those that
  // saw the campaign's red in the middle of the screen.
  struct Sampler {
    explicit Sampler(RootSchedule& test) : test_(test) { source_ = g_timeout_add(40, &Sampler::look, this); }
    ~Sampler() { g_source_remove(source_); }
    static gboolean look(gpointer p) {
      auto* self = static_cast<Sampler*>(p);
      GtkWidget* window = self->test_.window_;
      if (window && gtk_widget_get_mapped(window)) {
        ++self->looks;
        if (near(lvtest::windowPixel(window, kMiddleX, kMiddleY), kRed)) ++self->red;
        if (self->eachLook) self->eachLook();
      }
      return G_SOURCE_CONTINUE;
    }
    RootSchedule& test_;
    guint source_ = 0;
    int looks = 0;
    int red = 0;
    std::function<void()> eachLook;
  };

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

// A campaign whose date window ended long ago (and no restriction, which the campaign view
// tests on its own) is published, and the player started twice more on the same HOME. Sees,
// in looks at the screen 25 times a second from the publish on, never its red.
TEST_F(RootSchedule, ACampaignOutsideItsDateWindowShowsNothingOfItselfAtAnyStart) {
  startShippedRoot("ROOTOUT1");
  json message = scheduledCampaign("outside", json::object());
  message["data"]["playerCampaigns"][0]["campaign_schedule"] = periodSchedule("2001-01-01", "2001-01-31");
  Sampler sampler(*this);
  publish(message);
  restart();
  restart();
  EXPECT_GT(sampler.looks, 25) << "the screen was hardly looked at";
  EXPECT_EQ(sampler.red, 0) << "of " << sampler.looks << " looks, " << sampler.red << " saw the campaign";
}

// A campaign inside its date window whose one restriction fails (a tag the player lacks): the
// rotation plays it and the campaign view shows the not-scheduled screen. Sees the screen dark
// at its corner, neither white nor red, and the white of its status picture and texts in the
// middle.
TEST_F(RootSchedule, TheNotScheduledScreenShowsItsTextsOnItsBackground) {
  startShippedRoot("ROOTNS1");
  lv::Paths paths = lv::Paths::get();
  paths.executableDir = lvtest::binaryDir();  // the build puts the pictures there
  lv::Paths::set(paths);
  json message = scheduledCampaign("not-scheduled", {{"type", "player_tag"}, {"operator", "is"}, {"values", {"lobby"}}});
  json& schedule = message["data"]["playerCampaigns"][0]["campaign_schedule"];
  const json restrictions = schedule["restrictions"];
  schedule = periodSchedule("2001-01-01", "2099-12-31");
  schedule["restrictions"] = restrictions;
  command(message);
  ASSERT_TRUE(ackFor("not-scheduled").has_value());
  auto whiteInTheMiddle = [&] {
    GdkPixbuf* shot = lvtest::windowShot(window_, 660, 390, 600, 300);
    int white = 0;
    for (int y = 0; y < 300; y += 2)
      for (int x = 0; x < 600; x += 2) {
        const lvtest::Rgb c = lvtest::pixelOf(shot, x, y);
        white += c.r > 220 && c.g > 220 && c.b > 220;
      }
    g_object_unref(shot);
    return white;
  };
  auto shown = [&] {
    const uint32_t corner = lvtest::windowPixel(window_, kCornerX, kCornerY);
    const int white = whiteInTheMiddle();
    return player().state == MqttState::campaignScreen && !near(corner, 0xffffff) && !near(corner, kRed) &&
           (corner >> 16 & 0xff) < 80 && (corner >> 8 & 0xff) < 80 && (corner & 0xff) < 100 && white > 150 &&
           white < 30000;
  };
  EXPECT_TRUE(settle(shown, 30000)) << std::hex << "corner " << lvtest::windowPixel(window_, kCornerX, kCornerY)
                                    << std::dec << ", white in the middle " << whiteInTheMiddle();
}

// A playing campaign, then "action_delete": the player forgets its content and pairs again.
// Sees, in looks 25 times a second until the new pairing code shows, the campaign view hold
// the campaign's zones or the no-content screen (black at its corner), never anything else.
TEST_F(RootSchedule, AfterActionDeleteTheCampaignViewGivesWayToTheNoContentScreenAtOnce) {
  startShippedRoot("ROOTDEL1");
  json message = scheduledCampaign("deleted", json::object());
  message["data"]["playerCampaigns"][0]["campaign_schedule"] = {{"always_play", true}};
  command(message);
  ASSERT_TRUE(ackFor("deleted").has_value());
  ASSERT_TRUE(settle([&] { return bool(playing()); }, 30000)) << playing();

  ASSERT_TRUE(cms().pairing().remove("ROOTDEL1"));
  cms().pairing().setNextPlayerCode("ROOTDEL2");
  int emptyCampaignViews = 0, otherScreens = 0;
  Sampler sampler(*this);
  sampler.eachLook = [&] {
    const bool noCampaign = !player().campaigns || !player().campaigns->data ||
                            !player().campaigns->data->playerCampaigns || player().campaigns->data->playerCampaigns->empty();
    GtkWidget* view = lvtest::findNamed(root_->widget(), "CampaignView");
    if (!noCampaign || !view) return;
    ++emptyCampaignViews;
    // Until the turn ends the view keeps the campaign's zones; then it holds the no-content
    // screen, drawn by the next frame (the campaign's red until then).
    const uint32_t corner = lvtest::windowPixel(window_, kCornerX, kCornerY);
    const bool zonesStill = lvtest::findNamed(view, "zone") != nullptr;
    const bool noContent = lvtest::findNamed(view, "NoContentView") != nullptr;
    if ((!zonesStill && !noContent) || (noContent && !near(corner, 0x000000) && !near(corner, kRed))) ++otherScreens;
  };
  command({{"action", "action_delete"}});
  EXPECT_TRUE(settle([&] { return player().state == MqttState::pairedScreen; }, 30000)) << int(player().state);
  EXPECT_EQ(otherScreens, 0) << "of " << emptyCampaignViews << " looks at a campaign view without a campaign";
}

}  // namespace
