// The kiosk runtime on virtual time: showing, swaps around customer sessions, page supervision
// with reloads and back-off, breaks, and the intake of messages.
#include "kiosk_fixture.hpp"

using namespace kiosktest;
using lv::KioskPageState;

namespace {
class KioskRuntime : public KioskRuntimeTest {
 protected:
  // Campaign A on screen, started with a code, under a kiosk layer that shows the page
  // whenever the runtime owns the screen.
  void showA(json schedule = json::object()) {
    kiosk->pageOnScreen(true);
    kiosk->start("P1");
    deliver(scheduleMessage({campaign("A", "va", schedule)}));
    ASSERT_TRUE(kiosk->showing());
    ASSERT_EQ(kiosk->current->campaignId, "A");
  }
};
}  // namespace

TEST_F(KioskRuntime, ShowsADownloadedCampaignAndClearsBackToSignage) {
  int notified = 0;
  lv::ListenerHandle l(*kiosk, [&] { ++notified; });
  showA();
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(count("schedule received: 1 campaign(s)"), 1u);
  EXPECT_EQ(count("A v1 downloaded (always)"), 1u);
  EXPECT_EQ(count("starting A v1 at https://kiosk.test/kiosk-play"), 1u);
  EXPECT_EQ(count("schedule: 1 campaign(s); now showing A v1 (always)"), 1u);
  EXPECT_TRUE(lv::fileExists(home.path(".local/share/lumenvia-player/kiosk/docs/va.json")));
  EXPECT_TRUE(lv::fileExists(home.path(".local/share/lumenvia-player/kiosk/schedule.json")));

  // The same text again is ignored; an unreadable one leaves the schedule in force.
  deliver(scheduleMessage({campaign("A", "va")}));
  EXPECT_EQ(count("schedule received: 1 campaign(s)"), 1u);
  deliver("{oops");
  EXPECT_EQ(count("ignored an unreadable kiosk message"), 1u);
  EXPECT_EQ(kiosk->schedule.campaigns.size(), 1u);

  kiosk->onPageTitle("lqk:idle");
  deliver(R"({"action":"clear_kiosk_campaign"})");
  EXPECT_EQ(count("schedule cleared: no kiosk campaigns on this screen"), 1u);
  EXPECT_TRUE(kiosk->ending);
  EXPECT_TRUE(kiosk->showing());  // until the next tick
  advance(5);
  EXPECT_FALSE(kiosk->showing());
  EXPECT_FALSE(kiosk->current);
  EXPECT_EQ(count("A v1 ended; back to scheduled signage"), 1u);
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(kiosk->readyVersionIds.empty());
  ASSERT_TRUE(env->waitUntil([&] { return statusPosts("idle") == 1; }));
  EXPECT_EQ(cms().kiosk().statusReports()[0].versionId, "va");
  EXPECT_EQ(cms().kiosk().statusReports()[0].playerCode, "P1");
  EXPECT_EQ(cms().kiosk().statusReports()[0].body, json::parse(R"({"state":"idle","sessionActive":false})"));
  lvtest::pumpLoop(20);
  EXPECT_FALSE(lv::fileExists(home.path(".local/share/lumenvia-player/kiosk/docs/va.json")));
  EXPECT_FALSE(lv::fileExists(home.path(".local/share/lumenvia-player/kiosk/schedule.json")));
}

TEST_F(KioskRuntime, ASessionHoldsTheChangeFor15MinutesThenAMinuteAfterAsking) {
  showA();
  kiosk->onPageTitle("lqk:session");
  EXPECT_EQ(count("page session"), 1u);
  deliver(scheduleMessage({campaign("B", "vb")}));
  EXPECT_EQ(count("B v1 is due; switches once the session ends"), 1u);
  EXPECT_EQ(kiosk->current->campaignId, "A");
  advance(895);
  EXPECT_EQ(kiosk->endSessionRequests.value(), 0);
  advance(10);
  EXPECT_EQ(kiosk->endSessionRequests.value(), 1);
  EXPECT_EQ(count("session running 15 min; asking the page to end it"), 1u);
  advance(54);
  EXPECT_EQ(kiosk->current->campaignId, "A");
  EXPECT_EQ(kiosk->endSessionRequests.value(), 1);
  advance(1);
  EXPECT_EQ(kiosk->current->campaignId, "B");  // whatever the page still reports
  EXPECT_EQ(count("switching to B v1 at https://kiosk.test/kiosk-play"), 1u);
  EXPECT_EQ(kiosk->pageState, KioskPageState::none);
  ASSERT_TRUE(env->waitUntil([&] { return statusPosts("idle") == 1; })) << cms().log().summary();
  EXPECT_EQ(cms().kiosk().statusReports()[0].versionId, "va");
}

TEST_F(KioskRuntime, AnIdlePageTakesTheWaitingChangeAtOnce) {
  showA();
  kiosk->onPageTitle("lqk:session");
  deliver(scheduleMessage({campaign("B", "vb")}));
  advance(100);
  EXPECT_EQ(kiosk->current->campaignId, "A");
  kiosk->onPageTitle("lqk:idle");
  EXPECT_EQ(kiosk->current->campaignId, "B");
}

TEST_F(KioskRuntime, ASilentPageIsReloadedTwiceThenSignageForTwoMinutes) {
  showA();
  int notified = 0;
  lv::ListenerHandle l(*kiosk, [&] { ++notified; });
  advance(60);
  EXPECT_EQ(count("page sent no state in 60 s; reloading (1x)"), 0u);
  advance(5);
  EXPECT_EQ(count("page sent no state in 60 s; reloading (1x)"), 1u);
  ASSERT_TRUE(env->waitUntil([&] { return statusPosts("error") == 1; }));
  EXPECT_EQ(kiosk->reloadRequests.value(), 0);
  advance(5);
  EXPECT_EQ(kiosk->reloadRequests.value(), 1);
  advance(55);
  EXPECT_EQ(count("page sent no state in 60 s; reloading (2x)"), 0u);
  advance(5);
  EXPECT_EQ(count("page sent no state in 60 s; reloading (2x)"), 1u);
  ASSERT_TRUE(env->waitUntil([&] { return statusPosts("error") == 2; }));
  advance(9);
  EXPECT_EQ(kiosk->reloadRequests.value(), 1);
  advance(1);
  EXPECT_EQ(kiosk->reloadRequests.value(), 2);
  EXPECT_EQ(notified, 0);
  advance(55);
  EXPECT_EQ(count("page sent no state in 60 s; back to scheduled signage, retrying in 2 minutes"), 1u);
  EXPECT_FALSE(kiosk->showing());
  EXPECT_EQ(notified, 1);
  ASSERT_TRUE(env->waitUntil([&] { return statusPosts("error") == 3; }));
  advance(125);
  EXPECT_TRUE(kiosk->showing());
  EXPECT_FALSE(kiosk->backoffUntil);
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(kiosk->failures, 0);
}

TEST_F(KioskRuntime, PageErrorsAndFailedLoadsRecoverAndGoodStatesReset) {
  showA();
  kiosk->onPageTitle("lqk:error");
  EXPECT_EQ(count("page error"), 1u);
  EXPECT_EQ(count("page reported an error; reloading (1x)"), 1u);
  kiosk->onPageTitle("lqk:loading");
  EXPECT_EQ(kiosk->failures, 1);
  kiosk->onPageTitle("lqk:ready");
  EXPECT_EQ(kiosk->failures, 0);
  kiosk->onPageLoadFailed("code 39 at https://kiosk.test/kiosk-play");
  EXPECT_EQ(count("page failed to load (code 39 at https://kiosk.test/kiosk-play); reloading (1x)"), 1u);
  kiosk->onPageTitle("lqk:whatever");
  EXPECT_EQ(kiosk->pageState, KioskPageState::ready);
  // Both error reports reach the CMS before the test ends: a simulator that went away in the
  // middle of their TLS handshakes left the client waiting.
  ASSERT_TRUE(env->waitUntil([&] { return statusPosts("error") == 2; })) << cms().log().summary();
}

TEST_F(KioskRuntime, SignageKeepsTheScreenUntilTheLayerShowsThePage) {
  kiosk->start("P1");
  int notified = 0;
  lv::ListenerHandle l(*kiosk, [&] { ++notified; });
  deliver(scheduleMessage({campaign("A", "va")}));
  ASSERT_TRUE(kiosk->ownsScreen());
  EXPECT_FALSE(kiosk->showing());  // no page on screen yet: signage is what people see
  EXPECT_EQ(notified, 1);
  advance(30);
  kiosk->onPageTitle("lqk:session");
  kiosk->pageOnScreen(true);
  EXPECT_TRUE(kiosk->showing());
  EXPECT_EQ(notified, 2);
  // The page that came on screen starts afresh, with a whole watchdog period of its own.
  EXPECT_EQ(kiosk->pageState, KioskPageState::none);
  advance(55);
  EXPECT_EQ(countContaining("page sent no state in 60 s"), 0u);
  EXPECT_TRUE(kiosk->requestBack());
  kiosk->pageOnScreen(false);
  EXPECT_FALSE(kiosk->showing());
  EXPECT_FALSE(kiosk->requestBack());
  EXPECT_EQ(notified, 3);
}

TEST_F(KioskRuntime, APageThatHangsAfterItsRecoveryReloadIsStillSupervised) {
  showA();
  advance(20);
  kiosk->onPageTitle("lqk:error");
  EXPECT_EQ(count("page reported an error; reloading (1x)"), 1u);
  advance(5);
  EXPECT_EQ(kiosk->reloadRequests.value(), 1);
  EXPECT_EQ(kiosk->pageState, KioskPageState::none);
  // The reloaded page never reports anything: a minute after the error the watchdog steps in.
  advance(50);
  EXPECT_EQ(count("page sent no state in 60 s; reloading (2x)"), 0u);
  advance(10);
  EXPECT_EQ(count("page sent no state in 60 s; reloading (2x)"), 1u);
  advance(10);
  EXPECT_EQ(kiosk->reloadRequests.value(), 2);
}

TEST_F(KioskRuntime, ADueChangeEndsABackOffAtOnce) {
  showA();
  for (int i = 0; i < 3; ++i) kiosk->onPageLoadFailed("");
  EXPECT_FALSE(kiosk->showing());
  deliver(scheduleMessage({campaign("B", "vb")}));
  EXPECT_FALSE(kiosk->showing());
  advance(5);
  EXPECT_TRUE(kiosk->showing());
  EXPECT_EQ(kiosk->current->campaignId, "B");
}

TEST_F(KioskRuntime, BreaksWaitForTheSessionAndEndAtTheirOwnTime) {
  showA();
  kiosk->onPageTitle("lqk:session");
  auto start = time.clock().now();
  json interrupts = json::array({json{{"id", "promo"}, {"name", "Promo"},
                                      {"starts_at", lv::isoUtcMillis(start + std::chrono::seconds(10))},
                                      {"ends_at", lv::isoUtcMillis(start + std::chrono::seconds(310))}}});
  deliver(scheduleMessage({campaign("A", "va")}, json{{"interrupts", interrupts}}));
  advance(30);
  EXPECT_FALSE(kiosk->currentBreak);  // a customer is using the page
  EXPECT_TRUE(kiosk->showing());
  kiosk->onPageTitle("lqk:idle");
  ASSERT_TRUE(kiosk->currentBreak);
  EXPECT_FALSE(kiosk->showing());
  EXPECT_EQ(count("break for approved content (Promo) until " + lv::isoUtcMillis(start + std::chrono::seconds(310))), 1u);
  // A newer schedule that drops the break does not end it early.
  deliver(scheduleMessage({campaign("A", "va", json{{"days", {0, 1, 2, 3, 4, 5, 6}}})}));
  advance(200);
  EXPECT_TRUE(kiosk->currentBreak);
  advance(80);
  EXPECT_FALSE(kiosk->currentBreak);
  EXPECT_TRUE(kiosk->showing());
  EXPECT_EQ(count("break over: kiosk back on screen"), 1u);
}

TEST_F(KioskRuntime, WithoutStartARestoredScheduleShowsButPostsNothing) {
  std::string url = serveDocument("va");
  kiosk->pageOnScreen(true);
  deliver(scheduleMessage({campaign("A", "va", json::object(), "player", url)}));
  ASSERT_TRUE(kiosk->showing());
  kiosk->dispose();
  kiosk = std::make_unique<lv::KioskCampaignService>(lv::KioskCache::standard());
  kiosk->pageOnScreen(true);
  lvtest::waitFor(kiosk->restore());
  EXPECT_EQ(count("resuming cached schedule: 1 campaign(s)"), 1u);
  EXPECT_TRUE(kiosk->showing());
  EXPECT_FALSE(kiosk->retryDownloadAt);
  kiosk->onPageLoadFailed("x");
  EXPECT_TRUE(kiosk->requestBack());
  EXPECT_EQ(kiosk->backRequests.value(), 1);
  lvtest::pumpLoop(200);
  EXPECT_TRUE(cms().kiosk().statusReports().empty());
}

TEST_F(KioskRuntime, TimeWindowsInTheScheduleZoneDecideWhatShows) {
  kiosk->start("P1");
  // Virtual time starts 2027-01-15T08:00:00Z (a Friday).
  time.clock().setWall(lv::utcTime(2027, 1, 15, 8, 0, 0));
  json zone{{"time_zone", "Etc/UTC"}};
  deliver(scheduleMessage({campaign("Lunch", "vl", json{{"startTime", "08:01"}, {"endTime", "08:03"}}),
                           campaign("Base", "vbase", json::object(), "group")},
                          zone));
  EXPECT_EQ(kiosk->current->campaignId, "Base");
  EXPECT_EQ(count("schedule: 2 campaign(s); now showing Base v1 (always); next change 08:01"), 1u);
  kiosk->onPageTitle("lqk:ready");
  advance(60);
  EXPECT_EQ(kiosk->current->campaignId, "Lunch");
  kiosk->onPageTitle("lqk:ready");
  advance(120);
  EXPECT_EQ(kiosk->current->campaignId, "Base");
}
