// The shipped player answers every campaign message once: an answer that falls due while the
// broker is away goes out when the session is back; the answers two campaigns were owed when the
// process was killed both go out after the next start, also when the broker is away at that start;
// and a download that failed for a full disk is answered "error" once, whatever later succeeds.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "services/linux_asset_cache.hpp"
#include "support/cms_fixture.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"

namespace {

class OwedAnswersTest : public lvtest::CmsFixture {
 protected:
  std::string preferencesPath() const { return home_.path(".local/share/lumenvia-player/preferences.json"); }
  std::string playerLog() const {
    // The processes of a test append to one log: the end belongs to the latest.
    const std::string text = lv::readFileText(home_.path("player.log")).value_or("");
    return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
  }
  // What the player's console said since the log held `from` bytes.
  std::string playerLogSince(size_t from) const {
    const std::string text = lv::readFileText(home_.path("player.log")).value_or("");
    return from < text.size() ? text.substr(from) : "";
  }
  // The answer the player decided for syncId since the log held `from` bytes (its console line).
  std::optional<nlohmann::json> decidedSince(size_t from, const std::string& syncId) const {
    const std::string said = playerLogSince(from);
    const std::string prefix = "MQTT_LOGS:: content_synced: ";
    for (size_t at = said.find(prefix); at != std::string::npos; at = said.find(prefix, at + 1)) {
      const size_t end = said.find('\n', at);
      auto record = lv::parseJson(said.substr(at + prefix.size(), end == std::string::npos ? end : end - at - prefix.size()));
      if (record && record->is_object() && record->value("sync_id", "") == syncId) return *record;
    }
    return std::nullopt;
  }
  size_t playerLogSize() const { return lv::readFileText(home_.path("player.log")).value_or("").size(); }
  std::unique_ptr<lvtest::PlayerProcess> startPlayer() {
    auto player = std::make_unique<lvtest::PlayerProcess>(home_.dir(), home_.path("player.log"));
    EXPECT_TRUE(player->started());
    return player;
  }
  void pairAs(const std::string& code) {
    cms().pairing().setNextPlayerCode(code);
    cms().pairing().setAutoPairAfter(0);
  }
  nlohmann::json campaignOf(const std::string& id, const std::vector<std::string>& media) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& name : media)
      items.push_back({{"id", name}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl(name)},
                       {"schedule", {{"always_play", true}}}});
    nlohmann::json campaign = {{"campaign_id", id},
                               {"campaign_name", "Campaign " + id},
                               {"campaign_schedule", {{"always_play", true}}},
                               {"is_paused", false},
                               {"zones", {{{"id", 1}, {"mediaItems", items}}}}};
    return nlohmann::json{{"playerCampaigns", {campaign}}};
  }
  // The answers for syncId from index `from` of what the CMS received.
  std::vector<nlohmann::json> answersFor(const std::string& code, const std::string& syncId, size_t from = 0) {
    std::vector<nlohmann::json> out;
    for (const auto& m : mqtt().actions(code, "content_synced", from))
      if (m.json().value("sync_id", "") == syncId) out.push_back(m.json());
    return out;
  }
  // The owed answers the preferences file holds, as text.
  std::string owedOnDisk() {
    auto values = lv::parseJson(lv::readFileText(preferencesPath()).value_or(""));
    if (!values || !values->is_object() || !values->contains("linux_owed_content_answers")) return "";
    return (*values)["linux_owed_content_answers"].get<std::string>();
  }
  // The broker comes back with the CMS's own session on it before any player: an answer that
  // went out at once would otherwise reach the broker before the CMS had subscribed again.
  void restartBrokerCmsFirst() {
    stack().bridge().setRefusing(true);
    stack().broker().restart();
    ASSERT_TRUE(env().waitUntil([&] { return mqtt().ready(); }, 60000)) << "the CMS's session did not come back";
    stack().bridge().setRefusing(false);
  }
  // When the player's first online status after `from` reached the CMS (0: none within ms).
  int64_t onlineAgainAt(const std::string& code, size_t from, int ms) {
    int64_t at = 0;
    env().waitUntil([&] {
      for (size_t i = from; i < mqtt().received().size() && !at; ++i) {
        const auto& m = mqtt().received()[i];
        if (m.topic == code + "/player_status" && m.json().value("status", "") == "online") at = m.receivedAtMs;
      }
      return at != 0;
    }, ms);
    return at;
  }

  lvtest::TempHome home_;
};

TEST_F(OwedAnswersTest, AnAnswerThatFellDueWhileTheBrokerWasAwayGoesOutOnceWhenTheSessionIsBack) {
  constexpr const char* kCode = "OWED01";
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  pairAs(kCode);
  cms().media().addFile("slow.png", lvtest::patternBytes(3, 20000));
  // The picture comes 15 s after it is asked for: the broker is stopped meanwhile.
  cms().script("/media/slow.png", lvsim::ScriptedAnswer::delayed(15000));
  auto player = startPlayer();
  ASSERT_TRUE(waitForPlayerStatus(kCode, "online", 60000).has_value()) << playerLog();

  const size_t logBefore = playerLogSize();
  const std::string syncId = mqtt().publishCampaign(kCode, campaignOf("c1", {"slow.png"}));
  ASSERT_TRUE(waitForRequests("/media/slow.png", 1, 30000)) << playerLog();
  stack().broker().stop();
  // The download ends while the broker is away, and the answer is decided then.
  ASSERT_TRUE(env().waitUntil([&] { return cms().media().completedDownloads("slow.png") >= 1; }, 30000));
  ASSERT_TRUE(env().waitUntil([&] { return decidedSince(logBefore, syncId).has_value(); }, 30000)) << playerLog();
  EXPECT_EQ(decidedSince(logBefore, syncId)->value("status", ""), "ok");
  EXPECT_NE(owedOnDisk().find(syncId), std::string::npos) << "the answer is not kept while the broker is away";
  lvtest::pumpLoop(2000);  // nothing to send it to; it stays owed

  const size_t beforeReturn = mqtt().mark();
  restartBrokerCmsFirst();
  const int64_t online = onlineAgainAt(kCode, beforeReturn, 90000);
  ASSERT_NE(online, 0) << "the player's session did not come back\n" << playerLog();
  auto answer = waitForAction(kCode, "content_synced", 30000, beforeReturn);
  ASSERT_TRUE(answer.has_value()) << playerLog();
  EXPECT_EQ(answer->json().value("sync_id", ""), syncId) << answer->payload;
  EXPECT_EQ(answer->json().value("status", ""), "ok") << answer->payload;
  EXPECT_LE(std::llabs(answer->receivedAtMs - online), 10000) << "the answer did not follow the reconnect";
  // Once: nothing more follows, and nothing is owed any more.
  lvtest::pumpLoop(3000);
  EXPECT_EQ(answersFor(kCode, syncId).size(), 1u);
  EXPECT_EQ(owedOnDisk(), "");
}

struct KilledWithTwoOwed {
  const char* name;
  bool brokerDownAtRestart;
};
void PrintTo(const KilledWithTwoOwed& c, std::ostream* os) { *os << c.name; }

class KilledWithTwoOwedTest : public OwedAnswersTest, public ::testing::WithParamInterface<KilledWithTwoOwed> {};

// A campaign still downloading and a newer one waiting for its turn when the process is killed:
// the next start answers both, once each, in the order they came. The older one's content was
// replaced before its media were on disk, and it is told so.
TEST_P(KilledWithTwoOwedTest, BothAreAnsweredOnceAfterTheNextStart) {
  const std::string code = GetParam().brokerDownAtRestart ? "OWED2D" : "OWED2U";
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  pairAs(code);
  cms().media().addFile("first.png", lvtest::patternBytes(5, 20000));
  cms().media().addFile("second.png", lvtest::patternBytes(6, 20000));
  cms().script("/media/first.png", lvsim::ScriptedAnswer::stalled(1));  // never comes in the first process

  std::string older, newer;
  {
    auto first = startPlayer();
    ASSERT_TRUE(waitForPlayerStatus(code, "online", 60000).has_value()) << playerLog();
    older = mqtt().publishCampaign(code, campaignOf("c13", {"first.png"}));
    ASSERT_TRUE(env().waitUntil([&] {
      for (const auto& r : cms().log().to("/media/first.png"))
        if (r.outcome == "stalled") return true;
      return false;
    }, 30000)) << playerLog();
    newer = mqtt().publishCampaign(code, campaignOf("c14", {"second.png"}));
    ASSERT_TRUE(env().waitUntil([&] {
      const std::string owed = owedOnDisk();
      return owed.find(older) != std::string::npos && owed.find(newer) != std::string::npos;
    }, 30000)) << "both owed answers are not on disk\n" << playerLog();
    first->signal(SIGKILL);
    ASSERT_TRUE(env().waitUntil([&] { return !first->running(); }, 10000));
  }
  ASSERT_TRUE(answersFor(code, older).empty());
  ASSERT_TRUE(answersFor(code, newer).empty());

  if (GetParam().brokerDownAtRestart) stack().broker().stop();
  const size_t afterKill = mqtt().mark();
  const size_t logBefore = playerLogSize();
  auto second = startPlayer();
  if (GetParam().brokerDownAtRestart) {
    // Both answers are decided while the broker is away, and kept.
    ASSERT_TRUE(env().waitUntil([&] {
      return decidedSince(logBefore, older).has_value() && decidedSince(logBefore, newer).has_value();
    }, 60000)) << playerLog();
    lvtest::pumpLoop(1000);
    restartBrokerCmsFirst();
  }
  ASSERT_TRUE(env().waitUntil([&] {
    return !answersFor(code, older, afterKill).empty() && !answersFor(code, newer, afterKill).empty();
  }, 90000)) << playerLog();
  lvtest::pumpLoop(3000);
  auto olderAnswers = answersFor(code, older, afterKill);
  auto newerAnswers = answersFor(code, newer, afterKill);
  ASSERT_EQ(olderAnswers.size(), 1u);
  ASSERT_EQ(newerAnswers.size(), 1u);
  EXPECT_EQ(olderAnswers[0].value("status", ""), "error") << olderAnswers[0].dump();
  EXPECT_NE(olderAnswers[0].value("error", "").find("superseded by newer content"), std::string::npos)
      << olderAnswers[0].dump();
  EXPECT_EQ(newerAnswers[0].value("status", ""), "ok") << newerAnswers[0].dump();
  // In the order the messages came.
  std::vector<std::string> order;
  for (const auto& m : mqtt().actions(code, "content_synced", afterKill)) order.push_back(m.json().value("sync_id", ""));
  EXPECT_EQ(order, (std::vector<std::string>{older, newer}));
  EXPECT_GE(cms().media().completedDownloads("second.png"), 1);
  EXPECT_EQ(owedOnDisk(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledWithTwoOwedTest,
                         ::testing::Values(KilledWithTwoOwed{"BrokerUpAtRestart", false},
                                           KilledWithTwoOwed{"BrokerDownAtRestart", true}),
                         [](const ::testing::TestParamInfo<KilledWithTwoOwed>& info) {
                           return std::string(info.param.name);
                         });

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The media cache on a small filesystem of its own, full when the campaign comes: the run fails
// and the CMS hears "error". The clean-up after the run frees the room again, the quiet retry
// then fetches the picture and shows it from disk, and so does the next start; the CMS hears
// nothing more of the message.
TEST_F(OwedAnswersTest, AFullDiskThenFreedGivesOneAnswer) {
  constexpr const char* kCode = "OWED03";
  lv::LinuxAssetCache::resetInstancesForTests();
  const std::string cacheDir = lv::LinuxAssetCache::media().directory();  // the player's, in this HOME
  ASSERT_TRUE(lv::makeDirs(cacheDir));
  if (!run("mount -t tmpfs -o size=2m,mode=0700 lumenvia-test " + cacheDir + " 2>/dev/null"))
    GTEST_SKIP() << "cannot mount a tmpfs here (the test needs root)";
  struct Unmount {
    std::string dir;
    ~Unmount() {
      if (!run("umount " + dir + " 2>/dev/null")) run("umount -l " + dir);
    }
  } unmount{cacheDir};
  // The free-space probe tells of room to spare: the disk fills as the file is written.
  lvtest::FakePrograms fakes;
  fakes.add("df", "printf 'Filesystem 1024-blocks Used Available Capacity Mounted on\\n"
                  "lumenvia-test 99999999 0 99999999 0%% /\\n'");
  {
    const std::string filler = lv::joinPath(cacheDir, "filler");
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(64 * 1024, 'f');
    ssize_t w = 0;
    do w = ::write(fd, block.data(), block.size());
    while (w > 0 || (w < 0 && errno == EINTR));
    ASSERT_EQ(errno, ENOSPC);
    ::close(fd);
  }

  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  pairAs(kCode);
  cms().media().addFile("roomy.png", lvtest::patternBytes(7, 120000));
  const std::string local = lv::joinPath(cacheDir, lv::LinuxAssetCache::fileName(cms().mediaUrl("roomy.png")));
  std::string syncId;
  {
    auto player = startPlayer();
    ASSERT_TRUE(waitForPlayerStatus(kCode, "online", 60000).has_value()) << playerLog();
    syncId = mqtt().publishCampaign(kCode, campaignOf("c1", {"roomy.png"}));
    auto answer = waitForAction(kCode, "content_synced", 60000);
    ASSERT_TRUE(answer.has_value()) << playerLog();
    EXPECT_EQ(answer->json().value("sync_id", ""), syncId) << answer->payload;
    EXPECT_EQ(answer->json().value("status", ""), "error") << answer->payload;
    EXPECT_NE(answer->json().value("error", "").find("No space left on device"), std::string::npos) << answer->payload;
    // Freed (the filler goes with the clean-up), the picture is fetched again and kept.
    ASSERT_TRUE(env().waitUntil([&] { return lv::readFileText(local).has_value(); }, 60000))
        << "the freed disk never got the picture\n" << playerLog();
    lvtest::pumpLoop(3000);
    EXPECT_EQ(answersFor(kCode, syncId).size(), 1u);
    player->signal(SIGTERM);
    player->exitStatus(20000);
  }

  // The next start plays the stored content from disk and owes the message nothing.
  const size_t logBefore = playerLogSize();
  auto again = startPlayer();
  ASSERT_TRUE(env().waitUntil([&] { return playerLogSince(logBefore).find("All files processed.") != std::string::npos; },
                              60000))
      << playerLog();
  lvtest::pumpLoop(3000);
  EXPECT_EQ(answersFor(kCode, syncId).size(), 1u);
  EXPECT_EQ(owedOnDisk(), "");
}

}  // namespace
