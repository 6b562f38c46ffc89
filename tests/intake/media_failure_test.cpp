// Media that cannot be fetched or must not be opened: each gives its own error text, no file
// in the cache and no "ok", while the other media of the message are still downloaded.
#include <unistd.h>

#include "core/paths.hpp"
#include "models/compaign_model.hpp"
#include "platform/reachability.hpp"
#include "intake/intake_fixture.hpp"
#include "services/linux_asset_cache.hpp"
#include "support/tls_server.hpp"

using namespace lvtest;
using namespace lvtest::content;
using lv::json;
using lv::MqttState;

namespace {

lv::Task<bool> answer(bool value) { co_return value; }

class MediaFailureTest : public IntakeTest {
 protected:
  // Publishes a campaign of one good image and the failing item, and returns its ack.
  json publishWith(const std::string& syncId, const std::string& badUrl, const std::string& goodName) {
    std::string good = media(goodName, lvtest::patternBytes(3, 5000));
    deliver(campaignMessage({campaign("c", {zone(1, {item("good", "image", good), item("bad", "video", badUrl)})})},
                            syncId));
    return ackFor(syncId, 40000);
  }
  lv::MediaItemPtr itemAt(size_t index) {
    return model().campaigns->data->playerCampaigns->at(0)->zones->at(0)->mediaItems->at(index);
  }
  std::set<std::string> onlyFilesOf(const std::string& url) {
    std::string name = lv::LinuxAssetCache::fileName(url);
    return {name, name + ".json"};
  }
};

TEST_F(MediaFailureTest, EachFailureIsReportedWithItsOwnErrorAndLeavesNoFile) {
  misbehaving_->on("/short.mp4", [this](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 400000;
    spec.closeAfter = 150000;  // fewer bytes than declared
    misbehaving_->stream(msg, spec);
  });
  misbehaving_->on("/changing.mp4", [this](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;  // the length of the old file, the bytes of a shorter new one
    spec.total = 60000;
    spec.declaredLength = 90000;
    spec.closeAfter = 60000;
    misbehaving_->stream(msg, spec);
  });
  const std::string cmsRoot = cms().baseUrl().substr(0, cms().baseUrl().size() - 3);  // without "v1/"
  lv::LinuxAssetCache::setDownloadPolicy(
      [](std::string url) { return answer(url.find("refused.mp4") == std::string::npos); });

  struct Case {
    std::string name;
    std::string url;
    std::string error;  // the whole error text, or (when partial) a part of it
    bool partial = false;
  };
  const std::vector<Case> cases = {
      {"404", cms().mediaUrl("missing.mp4"), "download failed: missing.mp4 (Bad state: Media HTTP 404)"},
      {"short body", misbehaving_->url("/short.mp4"), "download failed: short.mp4 (Bad state: Incomplete media transfer)"},
      {"changed while sent", misbehaving_->url("/changing.mp4"),
       "download failed: changing.mp4 (Bad state: Incomplete media transfer)"},
      {"https to http", cmsRoot + "redirect-http/media/down.mp4", "https to http", true},
      {"refused at fetch time", cms().mediaUrl("refused.mp4"),
       "download failed: refused.mp4 (Bad state: Media download is not currently allowed)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string goodName = "good-" + std::to_string(++n) + ".png";
    json ack = publishWith("case-" + std::to_string(n), c.url, goodName);
    EXPECT_EQ(ack.value("status", ""), "error") << c.name;
    if (c.partial)
      EXPECT_NE(ack.value("error", "").find(c.error), std::string::npos) << c.name << ": " << ack.dump();
    else
      EXPECT_EQ(ack.value("error", ""), c.error) << c.name;
    EXPECT_EQ(itemAt(1)->mediaUrl, c.url) << c.name;  // plays from the network
    EXPECT_EQ(lv::parentDir(*itemAt(0)->mediaUrl), cacheDir()) << c.name;
    EXPECT_TRUE(runLoopUntil([&] { return cacheFiles() == onlyFilesOf(cms().mediaUrl(goodName)); })) << c.name;
    EXPECT_EQ(model().state, MqttState::campaignScreen) << c.name;
  }
  settle();
  auto errors = playerLogs("error");
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "A file could not be downloaded: \"short.mp4\". The screen plays it from the network meanwhile "
                      "and tries the download again at the next update."),
            errors.end());
}

TEST_F(MediaFailureTest, ANameThatIsNotUtf8IsReportedAndLaterContentIsStillAnswered) {
  // "%E9" decodes to a lone Latin-1 byte, which is not UTF-8.
  json ack = publishWith("latin-1", cms().mediaBase() + "caf%E9.jpg", "g-latin.png");
  EXPECT_EQ(ack.value("status", ""), "error") << ack.dump();
  EXPECT_EQ(ack.value("error", ""), "download failed: caf\uFFFD.jpg (Bad state: Media HTTP 404)");
  EXPECT_TRUE(waitForState(MqttState::campaignScreen));

  std::string after = media("after.png", lvtest::patternBytes(4, 5000));
  deliver(campaignMessage({campaign("c2", {zone(1, {item("after", "image", after)})})}, "after"));
  EXPECT_EQ(ackFor("after", 40000).value("status", ""), "ok");
  settle();
  auto errors = playerLogs("error");
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "A file could not be downloaded: \"caf\uFFFD.jpg\". The screen plays it from the network "
                      "meanwhile and tries the download again at the next update."),
            errors.end());
}

TEST_F(MediaFailureTest, AStalledDownloadTimesOutInVirtualTime) {
  VirtualTime time;
  std::string stalled = media("big.bin", lvtest::patternBytes(0, 200000)) + "?stall_after=1000";
  deliver(campaignMessage({campaign("c", {zone(1, {item("bad", "video", stalled)})})}, "stall"));
  ASSERT_TRUE(runLoopUntil([&] { return model().fileProgress > 0; }));
  EXPECT_EQ(model().state, MqttState::downloading);
  pumpLoop(50);
  time.advance(lv::Millis(29000));
  pumpLoop(50);
  EXPECT_TRUE(acksFor("stall").empty());
  time.advance(lv::Millis(1500));
  json ack = ackFor("stall");
  EXPECT_EQ(ack.value("status", ""), "error");
  EXPECT_EQ(ack.value("error", "").rfind("download failed: big.bin (", 0), 0u) << ack.dump();
  EXPECT_NE(ack.value("error", "").find("no data received"), std::string::npos) << ack.dump();
  EXPECT_TRUE(runLoopUntil([&] { return cacheFiles().empty(); }));
}

TEST_F(MediaFailureTest, LocalFilesAreUsedOnlyFromThePlayersOwnFolders) {
  const std::string offHours = lv::joinPath(lv::Paths::get().stateDir, "off-hours");
  ASSERT_TRUE(lv::makeDirs(offHours));
  const std::string own = lv::joinPath(offHours, "poster.png");
  ASSERT_TRUE(lv::writeFileAtomic(own, "poster"));
  ASSERT_EQ(::symlink("/etc/hostname", lv::joinPath(offHours, "link.png").c_str()), 0);
  const std::string token = lv::joinPath(lv::Paths::get().stateDir, "control/api-token");
  ASSERT_TRUE(lv::makeDirs(lv::parentDir(token)));
  ASSERT_TRUE(lv::writeFileAtomic(token, "secret"));

  json ok = publishWith("own", "file://" + own, "g0.png");
  EXPECT_EQ(ok.value("status", ""), "ok") << ok.dump();
  EXPECT_EQ(itemAt(1)->mediaUrl, "file://" + own);

  struct Case {
    std::string url;
    std::string file;
  };
  const std::vector<Case> refused = {
      {"file:///etc/hostname", "hostname"},
      {"file://" + token, "api-token"},
      {"file://" + offHours + "/link.png", "link.png"},
      {"file://" + offHours + "/../control/api-token", "api-token"},
      {"uploads/a.jpg", "uploads/a.jpg"},
      {"ftp://example.test/a.mp4", "a.mp4"},
  };
  int n = 0;
  for (const Case& c : refused) {
    ++n;
    json ack = publishWith("refused-" + std::to_string(n), c.url, "g" + std::to_string(n) + ".png");
    EXPECT_EQ(ack.value("status", ""), "error") << c.url;
    EXPECT_EQ(ack.value("error", ""),
              "download failed: " + c.file + " (Bad state: Local media file outside the player's folders)")
        << c.url;
    EXPECT_EQ(itemAt(1)->mediaUrl, "") << c.url;  // nothing left to open
    EXPECT_EQ(lv::parentDir(*itemAt(0)->mediaUrl), cacheDir()) << c.url;
  }
}

TEST_F(MediaFailureTest, SlashPathsAreFetchedFromTheCmsHostNeverOpenedLocally) {
  media("uploads/a.jpg", "from the CMS");
  deliver(campaignMessage({campaign("c", {zone(1, {item("rel", "image", "/media/uploads/a.jpg"),
                                                  item("abs", "image", "/etc/hostname")})})},
                          "slash"));
  json ack = ackFor("slash");
  EXPECT_EQ(ack.value("error", ""), "download failed: hostname (Bad state: Media HTTP 404)");
  EXPECT_EQ(lv::readFileText(itemAt(0)->mediaUrl.value_or("")), "from the CMS");
  // The item that failed keeps its address on the CMS host, not the local path.
  EXPECT_EQ(itemAt(1)->mediaUrl, cms().baseUrl().substr(0, cms().baseUrl().size() - 4) + "/etc/hostname");
}

// A transfer the network cut short is fetched again on its own, without the downloading screen:
// not while the CMS host is unreachable, and once it answers again, the file comes and plays from
// disk. The message keeps the one answer it had ("error").
TEST_F(MediaFailureTest, ATransferTheNetworkCutShortIsFetchedAgainOnceTheNetworkIsBack) {
  lvtest::VirtualTime time;  // the pauses between attempts
  struct Probe {
    bool online = true;
    int asked = 0;
    Probe() {
      lv::Reachability::instance().setProbe([this] {
        ++asked;
        return answer(online);
      });
    }
    ~Probe() { lv::Reachability::instance().setProbe(nullptr); }
  } probe;
  int served = 0;
  misbehaving_->on("/cut.mp4", [&](SoupServerMessage* msg, const std::string&) {
    StreamSpec spec;
    spec.total = 200000;
    if (++served == 1) spec.closeAfter = 50000;
    misbehaving_->stream(msg, spec);
  });
  const std::string url = misbehaving_->url("/cut.mp4");
  json first = publishWith("cut", url, "good-cut.png");
  ASSERT_EQ(first.value("error", ""), "download failed: cut.mp4 (Bad state: Incomplete media transfer)");
  ASSERT_TRUE(waitForState(MqttState::campaignScreen));
  bool downloadingShown = false;
  lv::ListenerHandle watch(model(), [&] { downloadingShown |= model().state == MqttState::downloading; });

  // The network is gone when the first attempt comes, 5 s on: nothing is fetched.
  probe.online = false;
  const int asked = probe.asked;
  time.advance(std::chrono::seconds(5));
  ASSERT_TRUE(runLoopUntil([&] { return probe.asked > asked; }));
  pumpLoop(1000);
  EXPECT_EQ(misbehaving_->hits("/cut.mp4"), 1);

  // Back: the next attempt, 10 s later, gets the file.
  probe.online = true;
  time.advance(std::chrono::seconds(10));
  ASSERT_TRUE(runLoopUntil([&] {
    return itemAt(1)->mediaUrl == lv::joinPath(cacheDir(), lv::LinuxAssetCache::fileName(url));
  }, 40000)) << "the file did not come after the retry";
  EXPECT_EQ(misbehaving_->hits("/cut.mp4"), 2);
  EXPECT_FALSE(downloadingShown);
  settle();
  EXPECT_EQ(acksFor("cut").size(), 1u);
}

// A failure the server gives on purpose is not tried again before the next update.
TEST_F(MediaFailureTest, AMissingFileIsNotFetchedAgainBeforeTheNextUpdate) {
  lvtest::VirtualTime time;
  const std::string url = cms().mediaUrl("gone.mp4");
  ASSERT_EQ(publishWith("gone", url, "good-gone.png").value("status", ""), "error");
  const size_t fetches = cms().log().to("/media/gone.mp4").size();
  time.advance(std::chrono::minutes(10));
  pumpLoop(1000);
  EXPECT_EQ(cms().log().to("/media/gone.mp4").size(), fetches);
  EXPECT_EQ(acksFor("gone").size(), 1u);
}

}  // namespace
