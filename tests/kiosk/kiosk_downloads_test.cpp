// Runtime documents: downloads with retries against the simulator over TLS, the kiosk folder,
// resuming from it, and a new version of the campaign on screen that does not arrive.
#include <sys/stat.h>

#include "kiosk_fixture.hpp"

using namespace kiosktest;

namespace {
class KioskDownloads : public KioskRuntimeTest {
 protected:
  std::string kioskDir() { return home.path(".local/share/lumenvia-player/kiosk"); }
  size_t requests(const std::string& name) { return cms().log().count("/media/" + name); }
};
}  // namespace

TEST_F(KioskDownloads, A404GivesUpAtOnceAndTheNextPassComesAMinuteLater) {
  kiosk->start("P1");
  json missing = campaign("Gone", "vgone", json::object(), "player", cms().mediaUrl("vgone.json") + "?status=404");
  deliver(scheduleMessage({missing, campaign("Here", "vhere", json::object(), "group")}));
  EXPECT_EQ(count("Gone v1 is not for this player (404)"), 1u);
  EXPECT_EQ(countContaining("download of Gone"), 0u);
  EXPECT_EQ(requests("vgone.json"), 1u);
  EXPECT_EQ(kiosk->readyVersionIds, (std::set<std::string>{"vhere"}));
  EXPECT_EQ(kiosk->current->campaignId, "Here");
  ASSERT_TRUE(kiosk->retryDownloadAt);
  advance(55);
  EXPECT_EQ(requests("vgone.json"), 1u);
  advance(10);
  ASSERT_TRUE(waitForLine("Gone v1 is not for this player (404)", 2));
  EXPECT_EQ(requests("vgone.json"), 2u);
  EXPECT_EQ(requests("vhere.json"), 1u);  // stored versions are not fetched again
}

TEST_F(KioskDownloads, ServerErrorsAreTriedFourTimesWithGrowingWaits) {
  kiosk->start("P1");
  json broken = campaign("Broken", "vb", json::object(), "player", cms().mediaUrl("vb.json") + "?status=500");
  auto done = kiosk->handleMessage(lv::shareText(scheduleMessage({broken})));
  ASSERT_TRUE(waitForLine("download of Broken v1 failed (attempt 1): HTTP 500"));
  for (int waitSeconds : {2, 5, 10}) {
    size_t before = requests("vb.json");
    advance(waitSeconds - 1);
    lvtest::pumpLoop(100);
    EXPECT_EQ(requests("vb.json"), before) << waitSeconds;
    advance(1);
    ASSERT_TRUE(env->waitUntil([&] { return requests("vb.json") == before + 1; })) << waitSeconds;
  }
  ASSERT_TRUE(waitForLine("download of Broken v1 failed (attempt 4): HTTP 500"));
  lvtest::waitFor(done);
  EXPECT_EQ(countContaining("download of Broken v1 failed"), 4u);
  EXPECT_FALSE(kiosk->current);
  EXPECT_TRUE(kiosk->retryDownloadAt);
}

TEST_F(KioskDownloads, OversizedBadAndUnstorableDocumentsNeverBecomeReady) {
  std::string big = R"({"version_id":"vbig","document":{"schemaVersion":1},"pad":")" + std::string(10'485'760, 'x') + "\"}";
  cms().media().addFile("vbig.json", big);
  cms().media().addFile("vwrong.json", R"({"version_id":"other","document":{"schemaVersion":1}})");
  json slash{{"version_id", "a/b"}, {"document", {{"schemaVersion", 1}}}};
  cms().media().addFile("slash.json", slash.dump());
  auto done = kiosk->handleMessage(lv::shareText(scheduleMessage({
      campaign("Big", "vbig", json::object(), "player", cms().mediaUrl("vbig.json")),
      campaign("Wrong", "vwrong", json::object(), "player", cms().mediaUrl("vwrong.json")),
      campaign("Slash", "a/b", json::object(), "player", cms().mediaUrl("slash.json")),
  })));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(waitForLine("download of Big v1 failed (attempt " + std::to_string(i) + "): document is over 10 MB"));
    advance(10);
  }
  lvtest::waitFor(done, 60000);
  EXPECT_EQ(count("download of Big v1 failed (attempt 4): document is over 10 MB"), 1u);
  EXPECT_EQ(count("Wrong v1 rejected: document is for another version"), 1u);
  EXPECT_EQ(count("could not save Slash v1: unsafe version id"), 1u);
  EXPECT_TRUE(kiosk->readyVersionIds.empty());
  EXPECT_FALSE(kiosk->current);
  EXPECT_TRUE(kiosk->retryDownloadAt);
}

TEST_F(KioskDownloads, ResumesFromTheFolderAndFetchesWhatIsMissing) {
  std::string aUrl = serveDocument("va");
  deliver(scheduleMessage({campaign("A", "va", json::object(), "player", aUrl)}));
  ASSERT_TRUE(kiosk->current);
  // The stored schedule names a second version whose document is not stored yet.
  json stored = kiosk->schedule.toJson();
  stored["campaigns"].push_back(campaign("B", "vb", json::object(), "group"));
  lv::writeFileAtomic(kioskDir() + "/schedule.json", stored.dump());
  kiosk->dispose();
  kiosk = std::make_unique<lv::KioskCampaignService>(lv::KioskCache::standard());
  lvtest::waitFor(kiosk->restore());
  EXPECT_EQ(kiosk->current->campaignId, "A");
  EXPECT_EQ(kiosk->readyVersionIds, (std::set<std::string>{"va"}));
  ASSERT_TRUE(kiosk->retryDownloadAt);
  advance(5);
  ASSERT_TRUE(env->waitUntil([&] { return kiosk->readyVersionIds.count("vb") > 0; }));
  EXPECT_EQ(requests("va.json"), 1u);
}

TEST_F(KioskDownloads, StoredDocumentsAndTheScheduleAreTheUsersAlone) {
  deliver(scheduleMessage({campaign("A", "va", json::object(), "player", serveDocument("va"))}));
  ASSERT_TRUE(kiosk->current);
  auto mode = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
  };
  EXPECT_EQ(mode(kioskDir() + "/docs/va.json"), 0600);
  EXPECT_EQ(mode(kioskDir() + "/schedule.json"), 0600);
  EXPECT_EQ(mode(kioskDir() + "/docs"), 0700);
  EXPECT_EQ(mode(kioskDir()), 0700);
}

TEST_F(KioskDownloads, TheOlderLayoutCountsUntilTheFirstPruning) {
  std::string url = serveDocument("vold");
  json legacy{{"payload", {{"campaign_id", "Old"}, {"version_id", "vold"}, {"url", url}}}, {"document", "{}"}};
  lv::makeDirs(kioskDir());
  lv::writeFileAtomic(kioskDir() + "/current.json", legacy.dump());
  lv::writeFileAtomic(kioskDir() + "/previous.json", legacy.dump());
  lvtest::waitFor(kiosk->restore());
  EXPECT_EQ(kiosk->current->campaignId, "Old");
  EXPECT_EQ(requests("vold.json"), 0u);

  deliver(scheduleMessage({campaign("Old", "vold", json::object(), "player", url)}));
  EXPECT_EQ(requests("vold.json"), 0u);  // the older layout still holds it
  EXPECT_FALSE(lv::fileExists(kioskDir() + "/current.json"));
  EXPECT_FALSE(lv::fileExists(kioskDir() + "/previous.json"));
  EXPECT_TRUE(lv::fileExists(kioskDir() + "/schedule.json"));
}

TEST_F(KioskDownloads, ANewVersionThatDoesNotArriveLeavesTheOldOneUnderTheNewSchedule) {
  kiosk->start("P1");
  time.clock().setWall(lv::utcTime(2027, 1, 15, 8, 0, 0));
  deliver(scheduleMessage({campaign("A", "va")}, json{{"time_zone", "Etc/UTC"}}));
  ASSERT_EQ(kiosk->current->versionId, "va");
  json v2 = campaign("A", "va2", json{{"startTime", "08:00"}, {"endTime", "08:02"}}, "player",
                     cms().mediaUrl("va2.json") + "?status=404");
  kiosk->onPageTitle("lqk:ready");
  deliver(scheduleMessage({v2}, json{{"time_zone", "Etc/UTC"}}));
  EXPECT_EQ(kiosk->current->versionId, "va");
  EXPECT_FALSE(kiosk->pending);
  EXPECT_TRUE(lv::fileExists(kioskDir() + "/docs/va.json"));  // the version on screen is kept
  advance(125);
  EXPECT_FALSE(kiosk->current);  // the new schedule ended it at 08:02
}

TEST_F(KioskDownloads, WithNothingLeftTheFolderKeepsOnlyWaitingApprovals) {
  deliver(scheduleMessage({campaign("A", "va")}));
  kiosk->onPageTitle("lqk:idle");
  json approval{{"request_id", "r1"}, {"campaign_id", "C"}, {"name", "Coffee"}};
  deliver(scheduleMessage({}, json{{"approvals", {approval}}}));
  kiosk->start("P1");
  advance(5);
  lvtest::pumpLoop(20);
  EXPECT_FALSE(kiosk->current);
  EXPECT_FALSE(lv::fileExists(kioskDir() + "/docs/va.json"));
  auto stored = lv::readFileText(kioskDir() + "/schedule.json");
  ASSERT_TRUE(stored);
  auto set = lv::KioskScheduleSet::fromJson(json::parse(*stored));
  EXPECT_TRUE(set.campaigns.empty());
  ASSERT_EQ(set.approvals.size(), 1u);
  EXPECT_EQ(set.approvals[0].name, "Coffee");
}
