// What the player as it ships reports is what its screen showed: pictures and pages that never
// showed are no play, an advertising creative that never showed is reported failed, a content
// update builds no screen from its remote addresses, and a capped advertising slot keeps its
// quota across an update. Against the CMS simulator and the broker, with real pictures, pages
// and the window's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/clock.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "provider/screen_changes.hpp"
#include "root/root_fixture.hpp"
#include "services/linux_pop.hpp"
#include "support/gui_fixtures.hpp"
#include "support/offscreen_shots.hpp"
#include "utils/ad_frequency.hpp"
#include "utils/debug_log.hpp"

namespace {

using lv::Millis;
using lv::MqttState;
using nlohmann::json;
using namespace std::chrono_literals;

// A quarter of the 1920 x 1080 screen: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
json quarter(int id, int at, json items) {
  return {{"id", id},           {"x", at % 2 * 960}, {"y", at / 2 * 540}, {"width", 960},
          {"height", 540},      {"mediaItems", std::move(items)}};
}

json shownItem(const std::string& id, const std::string& type, const std::string& url, int seconds) {
  return {{"id", id}, {"item_id", id}, {"mediaType", type}, {"mediaUrl", url},
          {"settings", {{"duration", seconds}, {"transition", "none"}}}};
}

// An advertising slot in its flight window, with frequency rules when given.
json adSlot(const std::string& slot, const std::string& creative, int seconds, json rules = nullptr) {
  json item = {{"id", "ad-" + slot},
               {"item_id", "ad-" + slot},
               {"mediaType", "ad_slot"},
               {"mediaUrl", creative},
               {"settings",
                {{"slot_timeline_id", slot},
                 {"ad_campaign_id", "adc-1"},
                 {"creative_url", creative},
                 {"start_date", "2020-01-01"},
                 {"end_date", "9999-12-31"},
                 {"duration", seconds},
                 {"transition", "none"}}}};
  if (!rules.is_null()) item["ad_slot"] = {{"schedule", {{"rules", std::move(rules)}}}};
  return item;
}

std::string pngOf(lvtest::Rgb colour) { return lvtest::solidPngBytes(colour, 64, 36); }

bool reddish(uint32_t c) { return (c >> 16 & 0xff) > 0xc0 && (c >> 8 & 0xff) < 0x40 && (c & 0xff) < 0x40; }
bool bluish(uint32_t c) { return (c & 0xff) > 0xc0 && (c >> 16 & 0xff) < 0x40 && (c >> 8 & 0xff) < 0x40; }

class RootProof : public lvtest::RootTest {
 protected:
  // Plays of a content recorded so far: in the proof-of-play queue, or delivered to the CMS and
  // gone from it (an entry counts once, by its event id).
  long long playsOf(const std::string& contentId) {
    std::map<std::string, long long> counts;
    for (const lv::PopEntry& e : lv::LinuxPop::instance().queue().entries())
      if (e.content_id == contentId) counts[e.client_event_id] = e.play_count;
    for (const json& e : cms().pop().acceptedEntries())
      if (e.value("content_id", "") == contentId) {
        long long& n = counts[e.value("client_event_id", "")];
        n = std::max(n, e.value("play_count", 0LL));
      }
    long long plays = 0;
    for (const auto& [id, n] : counts) plays += n;
    return plays;
  }
  // The advertising reports the CMS got for a slot, by status.
  size_t adReports(const std::string& slot, const std::string& status, const std::string& error = "") {
    size_t n = 0;
    for (const auto& r : cms().adPop().records())
      if (r.value("slot_timeline_id", "") == slot && r.value("status", "") == status &&
          (error.empty() || r.value("error_message", "") == error))
        ++n;
    return n;
  }
  void publish(const std::string& syncId, json zones) {
    command(campaignMessage(syncId, std::move(zones)));
    ASSERT_TRUE(ackFor(syncId).has_value());
    ASSERT_TRUE(settle([&] { return player().state == MqttState::campaignScreen; }));
  }
  uint32_t pixelOfQuarter(int at) { return lvtest::windowPixel(window_, at % 2 * 960 + 240, at / 2 * 540 + 135); }
};

TEST_F(RootProof, PicturesAndPagesThatNeverShowedAreNoPlayWhileTheGoodPictureBesideThemIs) {
  startRoot("ROOTPF1");
  cms().media().addFile("good.png", pngOf({0xff, 0x00, 0x00}));
  // Text that passes the header test but is no picture.
  cms().media().addFile("undecodable.jpg", "<html><body>this is a web page, not a picture</body></html>");
  const std::string deadPage = "http://127.0.0.1:" + std::to_string(lvtest::unusedLoopbackPort()) + "/dead.html";
  publish("never-shown",
          json::array({quarter(1, 0, json::array({shownItem("good", "image", cms().mediaUrl("good.png"), 2)})),
                       quarter(2, 1, json::array({shownItem("missing", "image", cms().mediaUrl("gone.png") + "?status=404", 2)})),
                       quarter(3, 2, json::array({shownItem("undecodable", "image", cms().mediaUrl("undecodable.jpg"), 2)})),
                       quarter(4, 3, json::array({shownItem("dead-page", "text/html", deadPage, 2)}))}));

  ASSERT_TRUE(settle([&] { return reddish(pixelOfQuarter(0)); })) << "the good picture never showed";
  ASSERT_TRUE(settle([&] { return playsOf("good") >= 3; })) << "the good picture's plays were not recorded";
  // The others showed the broken-image mark and the unavailable notice all along.
  EXPECT_FALSE(reddish(pixelOfQuarter(1)));
  EXPECT_FALSE(reddish(pixelOfQuarter(2)));
  EXPECT_EQ(playsOf("missing"), 0);
  EXPECT_EQ(playsOf("undecodable"), 0);
  EXPECT_EQ(playsOf("dead-page"), 0);
}

TEST_F(RootProof, AnAdvertisingCreativeThatAnswers404IsReportedFailedAndNeverCompleted) {
  startRoot("ROOTPF2");
  cms().media().addFile("creative.png", pngOf({0xff, 0x00, 0x00}));
  publish("ads", json::array({quarter(1, 0, json::array({adSlot("slot-good", cms().mediaUrl("creative.png"), 2)})),
                              quarter(2, 1, json::array({adSlot("slot-gone", cms().mediaUrl("gone.png") + "?status=404", 2)}))}));

  ASSERT_TRUE(settle([&] { return adReports("slot-good", "completed") == 1 && playsOf("ad-slot-good") >= 3; }))
      << "the good creative was not reported";
  ASSERT_TRUE(settle([&] { return adReports("slot-gone", "failed") >= 1; })) << "the unseen creative was not reported";
  EXPECT_EQ(adReports("slot-gone", "failed", "creative_not_shown"), adReports("slot-gone", "failed"));
  EXPECT_EQ(adReports("slot-gone", "completed"), 0u);
  EXPECT_EQ(adReports("slot-good", "failed"), 0u);
  EXPECT_EQ(playsOf("ad-slot-gone"), 0);
  // The unseen creative costs its slot nothing: every turn tries it again.
  EXPECT_EQ(lv::AdPlayCounter::instance().playsThisHour("slot-gone", lv::Clock::instance().now()), 0);
}

TEST_F(RootProof, TheSameTwoPictureCampaignPublishedTwiceFetchesEachPictureTwiceAndNeverShowsItsRemoteAddresses) {
  startRoot("ROOTPF3");
  cms().media().addFile("red.png", pngOf({0xff, 0x00, 0x00}));
  cms().media().addFile("blue.png", pngOf({0x00, 0x00, 0xff}));
  // Downloads that take a while, so that the downloading screen shows for each message.
  const json zones =
      json::array({quarter(1, 0, json::array({shownItem("red", "image", cms().mediaUrl("red.png") + "?delay_ms=300", 3)})),
                   quarter(2, 1, json::array({shownItem("blue", "image", cms().mediaUrl("blue.png") + "?delay_ms=300", 3)}))});
  const size_t logFrom = lv::readFileText(lv::debugLogPath()).value_or("").size();
  for (const char* syncId : {"first", "again"}) {
    SCOPED_TRACE(syncId);
    publish(syncId, zones);
    ASSERT_TRUE(settle([&] { return reddish(pixelOfQuarter(0)) && bluish(pixelOfQuarter(1)); }))
        << "the campaign never showed";
  }
  letNetworkRun(1000);
  // Once per revision by the media cache, and never by a screen.
  EXPECT_EQ(cms().log().count("/media/red.png"), 2u);
  EXPECT_EQ(cms().log().count("/media/blue.png"), 2u);

  // The screens the root showed: the downloading screen took over from each message's turn.
  auto flushed = lv::debugLog("test", "--");
  ASSERT_TRUE(settle([&] { return flushed.isDone(); }));
  const std::string log = lv::readFileText(lv::debugLogPath()).value_or("").substr(logFrom);
  std::vector<std::string> shown;
  for (size_t at = log.find("[MqttProvider] state -> "); at != std::string::npos;
       at = log.find("[MqttProvider] state -> ", at + 1))
    shown.push_back(log.substr(at + 24, log.find(' ', at + 24) - at - 24));
  EXPECT_EQ(shown, (std::vector<std::string>{"MqttState.downloading", "MqttState.campaignScreen",
                                             "MqttState.downloading", "MqttState.campaignScreen"}))
      << log;
}

TEST_F(RootProof, ACappedAdvertisingSlotPlaysItsFullQuotaAfterAPublish) {
  startRoot("ROOTPF4");
  cms().media().addFile("capped.png", pngOf({0xff, 0x00, 0x00}));
  cms().media().addFile("filler.png", pngOf({0x00, 0x00, 0xff}));
  const std::string slot = "slot-capped";
  const json rules = json::array({{{"from", "00:00"}, {"to", "24:00"}, {"plays_per_hour", 2}}});
  const json zones = json::array({{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080},
                                   {"mediaItems", json::array({adSlot(slot, cms().mediaUrl("capped.png"), 2, rules),
                                                               shownItem("filler", "image", cms().mediaUrl("filler.png"), 2)})}}});
  // Another campaign is on screen when the slot's campaign comes.
  publish("before", json::array({quarter(1, 0, json::array({shownItem("filler", "image", cms().mediaUrl("filler.png"), 2)}))}));
  publish("capped", zones);
  ASSERT_TRUE(settle([&] { return playsOf("ad-" + slot) == 1; })) << "the slot did not play after the publish";
  // Another publish of the same campaign restarts its zone; the slot waits for its spacing.
  publish("capped-again", zones);
  const std::optional<lv::WallTime> first = lv::AdPlayCounter::instance().lastPlayStart(slot);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(lv::AdPlayCounter::instance().playsThisHour(slot, lv::Clock::instance().now()), 1);

  // Two plays an hour are spaced by 27 minutes at least: the second comes as soon as that allows.
  advance(std::chrono::duration_cast<Millis>(*first + 27min - 10s - lv::Clock::instance().now()), Millis(10000));
  EXPECT_EQ(playsOf("ad-" + slot), 1);
  ASSERT_TRUE(settle([&] { return playsOf("ad-" + slot) == 2; }, 60000)) << "the slot's second play never came";
  const std::optional<lv::WallTime> second = lv::AdPlayCounter::instance().lastPlayStart(slot);
  ASSERT_TRUE(second.has_value());
  EXPECT_GE(*second - *first, 27min);
  EXPECT_LT(*second - *first, 28min);
  EXPECT_TRUE(settle([&] { return adReports(slot, "completed") == 2; })) << "a play was not reported completed";
  EXPECT_EQ(adReports(slot, "failed"), 0u);
}

// However often the model notifies in a turn, the screens hear it once, after the turn.
TEST(ScreenChanges, ManyChangesInOneTurnReachTheScreensOnceAfterIt) {
  lv::Notifier model;
  lv::ScreenChanges changes(model);
  int heard = 0;
  lv::ListenerHandle screen(changes, [&] { ++heard; });
  for (int turn = 1; turn <= 2; ++turn) {
    model.notifyListeners();
    model.notifyListeners();
    model.notifyListeners();
    EXPECT_EQ(heard, turn - 1) << "heard within the turn";
    lvtest::pumpLoop(20);
    EXPECT_EQ(heard, turn);
  }
  // A relay that is gone before the turn ends tells nobody.
  int heardLate = 0;
  {
    lv::ScreenChanges gone(model);
    lv::ListenerHandle late(gone, [&] { ++heardLate; });
    model.notifyListeners();
  }
  lvtest::pumpLoop(20);
  EXPECT_EQ(heardLate, 0);
  EXPECT_EQ(heard, 3);
}

}  // namespace
