// A disk that fills up in the middle of a download run: the run fails and says so, and the
// clean-up after it keeps the cached copies of the media the new content still names.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "intake/intake_fixture.hpp"
#include "models/compaign_model.hpp"
#include "services/linux_asset_cache.hpp"
#include "support/tls_server.hpp"
#include "utils/debug_log.hpp"
#include "view_models/quiet_media_retry.hpp"

using namespace lvtest;
using namespace lvtest::content;
using lv::json;

namespace {

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

class FullDiskTest : public IntakeTest {
 protected:
  void SetUp() override {
    IntakeTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(lv::makeDirs(cacheDir()));
    // A small filesystem of its own under the media cache.
    if (!run("mount -t tmpfs -o size=2m,mode=0700 lumenvia-test " + cacheDir() + " 2>/dev/null"))
      GTEST_SKIP() << "cannot mount a tmpfs here (the test needs root)";
    mounted_ = true;
    // The free-space probe tells of room to spare: the disk fills while a file is written.
    fakes_.add("df", "printf 'Filesystem 1024-blocks Used Available Capacity Mounted on\\n"
                     "lumenvia-test 99999999 0 99999999 0%% /\\n'");
  }
  void TearDown() override {
    IntakeTest::TearDown();
    if (mounted_ && !run("umount " + cacheDir() + " 2>/dev/null")) run("umount -l " + cacheDir());
  }

  // Writes a file into the cache's filesystem until it holds no free byte.
  void fillDisk() {
    const std::string path = lv::joinPath(cacheDir(), "filler");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(64 * 1024, 'f');
    ssize_t w = 0;
    do w = ::write(fd, block.data(), block.size());
    while (w > 0 || (w < 0 && errno == EINTR));
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
  }

  bool mounted_ = false;
  FakePrograms fakes_;
};

TEST_F(FullDiskTest, AFailedRunKeepsTheCachedCopiesOfUnchangedUrls) {
  std::vector<std::string> urls;
  std::vector<std::string> bytes;
  std::vector<json> items;
  for (int i = 0; i < 5; ++i) {
    bytes.push_back(lvtest::patternBytes(i, 120000));
    urls.push_back(media("picture-" + std::to_string(i) + ".png", bytes.back()));
    items.push_back(item("p" + std::to_string(i), "image", urls.back()));
  }
  deliver(campaignMessage({campaign("c", {zone(1, items)})}, "before"));
  json first = ackFor("before", 40000);
  ASSERT_EQ(first.value("status", ""), "ok") << first.dump();

  // The next campaign brings a new video and keeps the five pictures. The disk fills up as the
  // video is asked for, so every file of the run fails to be written.
  misbehaving_->on("/new-video.mp4", [this](SoupServerMessage* msg, const std::string&) {
    fillDisk();
    StreamSpec spec;
    spec.total = 300000;
    misbehaving_->stream(msg, spec);
  });
  std::vector<json> next = {item("v", "video", misbehaving_->url("/new-video.mp4"))};
  next.insert(next.end(), items.begin(), items.end());
  deliver(campaignMessage({campaign("c", {zone(1, next)})}, "full"));
  json ack = ackFor("full", 40000);
  EXPECT_EQ(ack.value("status", ""), "error") << ack.dump();
  EXPECT_NE(ack.value("error", "").find("No space left on device"), std::string::npos) << ack.dump();
  EXPECT_EQ(misbehaving_->hits("/new-video.mp4"), 1);

  // The clean-up after the run has removed what no content names (the filler among it)...
  ASSERT_TRUE(runLoopUntil([&] { return !cacheFiles().count("filler"); }));
  pumpLoop(100);
  // ...and kept a whole copy of each picture, which the screen still shows.
  for (size_t i = 0; i < urls.size(); ++i) {
    const std::string name = lv::LinuxAssetCache::fileName(urls[i]);
    EXPECT_TRUE(cacheFiles().count(name)) << urls[i];
    EXPECT_TRUE(cacheFiles().count(name + ".json")) << urls[i];
    EXPECT_EQ(lv::readFileText(lv::joinPath(cacheDir(), name)).value_or(""), bytes[i]) << urls[i];
  }
  EXPECT_FALSE(cacheFiles().count(lv::LinuxAssetCache::fileName(misbehaving_->url("/new-video.mp4"))));
}

TEST_F(FullDiskTest, TheVerifiedCopiesPlayOnFromDiskWhenTheirNewDownloadsFailForSpace) {
  std::vector<std::string> urls;
  std::vector<json> items;
  for (int i = 0; i < 3; ++i) {
    urls.push_back(media("kept-" + std::to_string(i) + ".png", lvtest::patternBytes(i, 120000)));
    items.push_back(item("p" + std::to_string(i), "image", urls.back()));
  }
  deliver(campaignMessage({campaign("c", {zone(1, items)})}, "before"));
  ASSERT_EQ(ackFor("before", 40000).value("status", ""), "ok");
  const size_t fetchesBefore = cms().log().to("/media/kept-0.png").size();

  fillDisk();
  deliver(campaignMessage({campaign("c", {zone(1, items)})}, "full"));
  json ack = ackFor("full", 40000);
  EXPECT_EQ(ack.value("status", ""), "error") << ack.dump();  // still reported
  ASSERT_TRUE(waitForState(lv::MqttState::campaignScreen));
  const auto& shown = *model().campaigns->data->playerCampaigns->at(0)->zones->at(0)->mediaItems;
  ASSERT_EQ(shown.size(), urls.size());
  for (size_t i = 0; i < urls.size(); ++i)
    EXPECT_EQ(shown[i]->mediaUrl, lv::joinPath(cacheDir(), lv::LinuxAssetCache::fileName(urls[i]))) << urls[i];
  // Showing them fetches nothing more: the only requests were the failed run's own.
  pumpLoop(500);
  EXPECT_LE(cms().log().to("/media/kept-0.png").size(), fetchesBefore + 1);
}

// The run that failed for space was answered "error", and that is the message's answer. Once
// there is room again, the next start's run of the stored content gets every file and plays them
// from disk; the CMS hears nothing more of the message.
TEST_F(FullDiskTest, AfterARestartWithRoomAgainTheStoredContentPlaysFromDiskAndTheErrorStaysItsAnswer) {
  std::vector<std::string> urls;
  std::vector<json> items;
  for (int i = 0; i < 3; ++i) {
    urls.push_back(media("later-" + std::to_string(i) + ".png", lvtest::patternBytes(i, 120000)));
    items.push_back(item("p" + std::to_string(i), "image", urls.back()));
  }
  fillDisk();
  deliver(campaignMessage({campaign("c", {zone(1, items)})}, "full"));
  json first = ackFor("full", 40000);
  ASSERT_EQ(first.value("status", ""), "error") << first.dump();

  // The clean-up after the run removes the filler, which no content names: room again.
  ASSERT_TRUE(runLoopUntil([&] { return !cacheFiles().count("filler"); }));
  restartPlayer();
  ASSERT_TRUE(runLoopUntil([&] {
    if (model().state != lv::MqttState::campaignScreen || !model().campaigns) return false;
    const auto& shown = *model().campaigns->data->playerCampaigns->at(0)->zones->at(0)->mediaItems;
    for (size_t i = 0; i < urls.size(); ++i)
      if (shown[i]->mediaUrl != lv::joinPath(cacheDir(), lv::LinuxAssetCache::fileName(urls[i]))) return false;
    return true;
  }, 40000)) << "the stored content does not play from disk";
  settle();
  EXPECT_EQ(acksFor("full").size(), 1u);

  // The start after it owes nothing either.
  restartPlayer();
  ASSERT_TRUE(waitForState(lv::MqttState::campaignScreen));
  settle();
  EXPECT_EQ(acksFor("full").size(), 1u);
}

// A run that failed for space is tried again on its own, without the downloading screen: not
// while the free-space probe still tells of a full disk, and once it tells of room, only the
// files that failed are fetched and play from disk. The message keeps its one answer, "error".
TEST_F(FullDiskTest, ARunThatFailedForSpaceIsTriedAgainQuietlyOnceThereIsRoom) {
  lvtest::VirtualTime time;  // the pauses between attempts
  const std::string dfAnswer = lv::joinPath(home_.dir(), "df-answer");
  auto reportFreeKb = [&](long long kb) {
    ASSERT_TRUE(lv::writeFileAtomic(dfAnswer, "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                                              "lumenvia-test 99999999 0 " + std::to_string(kb) + " 0% /\n"));
  };
  reportFreeKb(99999999);
  fakes_.add("df", "cat '" + dfAnswer + "'");

  std::vector<std::string> urls;
  std::vector<json> items;
  for (int i = 0; i < 3; ++i) {
    urls.push_back(media("retried-" + std::to_string(i) + ".png", lvtest::patternBytes(i, 120000)));
    items.push_back(item("p" + std::to_string(i), "image", urls.back()));
  }
  auto fetches = [&](const std::string& url) { return cms().log().to(url.substr(url.find("/media/"))).size(); };
  deliver(campaignMessage({campaign("c", {zone(1, items)})}, "before"));
  ASSERT_EQ(ackFor("before", 40000).value("status", ""), "ok");

  fillDisk();
  reportFreeKb(0);
  deliver(campaignMessage({campaign("c", {zone(1, items)})}, "full"));
  json first = ackFor("full", 40000);
  ASSERT_EQ(first.value("status", ""), "error") << first.dump();
  ASSERT_TRUE(waitForState(lv::MqttState::campaignScreen));
  bool downloadingShown = false;
  lv::ListenerHandle watch(model(), [&] { downloadingShown |= model().state == lv::MqttState::downloading; });
  std::vector<size_t> fetchesAfterFailure;
  for (const auto& url : urls) fetchesAfterFailure.push_back(fetches(url));
  // The cache's own free-space probes (the telemetry asks "df" too).
  auto cacheProbes = [&] {
    size_t n = 0;
    for (const auto& call : fakes_.calls("df")) n += !call.empty() && call.back() == cacheDir();
    return n;
  };
  const size_t probes = cacheProbes();

  // The first attempt comes 5 s after the run and finds no room: it fetches nothing.
  time.advance(std::chrono::milliseconds(4900));
  pumpLoop(300);
  EXPECT_EQ(cacheProbes(), probes);
  time.advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(runLoopUntil([&] { return cacheProbes() == probes + 1; }));
  pumpLoop(300);
  for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(fetches(urls[i]), fetchesAfterFailure[i]) << urls[i];

  // Room again (the clean-up after the run removed the filler). The next attempt waits twice
  // as long, then fetches each file once and the message is answered "ok".
  ASSERT_TRUE(runLoopUntil([&] { return !cacheFiles().count("filler"); }));
  reportFreeKb(99999999);
  time.advance(std::chrono::milliseconds(9900));
  pumpLoop(300);
  EXPECT_EQ(cacheProbes(), probes + 1);
  time.advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(runLoopUntil([&] {
    return lv::contains(lv::readFileText(lv::debugLogPath()).value_or(""), "every file of the content is on disk now");
  }, 40000)) << "the retry did not put the files on disk";
  EXPECT_FALSE(downloadingShown);
  EXPECT_EQ(model().state, lv::MqttState::campaignScreen);
  const auto& shown = *model().campaigns->data->playerCampaigns->at(0)->zones->at(0)->mediaItems;
  for (size_t i = 0; i < urls.size(); ++i)
    EXPECT_EQ(shown[i]->mediaUrl, lv::joinPath(cacheDir(), lv::LinuxAssetCache::fileName(urls[i]))) << urls[i];

  // Showing them fetches nothing more, and later pauses try nothing again.
  time.advance(std::chrono::minutes(10));
  pumpLoop(500);
  for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(fetches(urls[i]), fetchesAfterFailure[i] + 1) << urls[i];
  EXPECT_EQ(acksFor("full").size(), 1u);
}

TEST_F(FullDiskTest, AWriteThatFindsTheDiskFullTellsOfTheRoomTheFileNeeds) {
  fillDisk();
  auto fetched = lv::LinuxAssetCache::media().fetch(media("big.png", lvtest::patternBytes(5, 120000)), {"r1", nullptr});
  ASSERT_TRUE(runLoopUntil([&] { return fetched.isDone(); }));
  ASSERT_TRUE(fetched.failed());
  EXPECT_NE(lv::describeError(fetched.error()).find("No space left on device"), std::string::npos)
      << lv::describeError(fetched.error());
  lv::AssetFetchFailure why = lv::assetFetchFailure(fetched.error());
  EXPECT_EQ(why.cause, lv::AssetFetchFailure::Cause::space);
  EXPECT_EQ(why.bytesNeeded, 120000);
}

TEST(MediaRetryBackoff, DoublesFromFiveSecondsToFiveMinutesAndStartsOverAfterASuccess) {
  lv::MediaRetryBackoff backoff;
  const long long expected[] = {5, 10, 20, 40, 80, 160, 300, 300, 300};
  for (long long seconds : expected) EXPECT_EQ(backoff.next(), std::chrono::seconds(seconds));
  backoff.reset();
  EXPECT_EQ(backoff.next(), std::chrono::seconds(5));
}

}  // namespace
