// The proof-of-play service's state files: plays counted into "queue.json", what a restart
// reads back, plays recorded before start, and the stored key.
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "core/time_format.hpp"
#include "services/linux_pop.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;
using lvtest::runTask;
using lvtest::waitFor;

class PopRecordTest : public ::testing::Test {
 protected:
  std::string stateFile(const std::string& name) const { return lv::joinPath(lv::Paths::get().stateDir, "pop/" + name); }
  lv::json storedQueue() const { return lv::json::parse(lv::readFileText(stateFile("queue.json")).value_or("null")); }
  void start(lv::LinuxPop& pop, const std::string& code = "POP001") {
    waitFor(pop.start([] { return false; }, code, [](const std::string&) {}));
  }
  lv::PopPlay play(const std::string& id, long long seconds = 10) {
    lv::PopPlay p;
    p.contentId = id;
    p.startedAt = time.clock().now();
    p.durationSec = seconds;
    p.reason = "scheduled";
    p.campaignId = "c1";
    return p;
  }

  lvtest::TempHome home;
  lvtest::VirtualTime time;
};

TEST_F(PopRecordTest, PlaysSurviveARestartAndEarlyPlaysFollowTheStoredOnes) {
  {
    lv::LinuxPop pop;
    start(pop);
    waitFor(pop.record(play("a", 10)));
    waitFor(pop.record(play("a", 5)));
    waitFor(pop.record(play("b", 3)));
    lv::json stored = storedQueue();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["content_id"], "a");
    EXPECT_EQ(stored[0]["play_count"], 2);
    EXPECT_EQ(stored[0]["playback_time"], 15);
    EXPECT_EQ(stored[0]["client_event_id"].get<std::string>().size(), 36u);
    EXPECT_EQ(stored[0]["client_event_id"].get<std::string>()[14], '4');
    EXPECT_NE(stored[0]["client_event_id"], stored[1]["client_event_id"]);
  }
  // The next process: a play before start stays in memory; at start the stored ones come first.
  lv::LinuxPop pop;
  waitFor(pop.record(play("c", 1)));
  EXPECT_FALSE(pop.loaded());
  EXPECT_EQ(storedQueue().size(), 2u);
  start(pop);
  ASSERT_EQ(pop.queue().size(), 3u);
  EXPECT_EQ(pop.queue().entries()[0].content_id, "a");
  EXPECT_EQ(pop.queue().entries()[2].content_id, "c");
  waitFor(pop.record(play("a", 1)));  // counts into the stored counter
  lv::json stored = storedQueue();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0]["play_count"], 3);
  EXPECT_EQ(stored[2]["content_id"], "c");

  // A blank content id changes nothing and writes nothing.
  lv::removeFile(stateFile("queue.json"));
  waitFor(pop.record(play("  \t")));
  EXPECT_FALSE(lv::fileExists(stateFile("queue.json")));
  EXPECT_EQ(pop.queue().size(), 3u);

  // A later start (re-pairing) keeps the queue and does not read the files again.
  start(pop, "POP002");
  EXPECT_EQ(pop.queue().size(), 3u);
  EXPECT_EQ(pop.startCount(), 2);
}

TEST_F(PopRecordTest, UnreadableFilesCountAsAbsentAndBadElementsAreDropped) {
  lv::makeDirs(lv::parentDir(stateFile("queue.json")));
  lv::writeFileAtomic(stateFile("queue.json"),
                      R"([{"content_id":"a","client_event_id":"e1"},{"content_id":"","client_event_id":"e2"},5,)"
                      R"({"client_event_id":"e3"},{"content_id":"b","client_event_id":"e4","sealed":true}])");
  lv::writeFileAtomic(stateFile("key.json"), "{not json");
  lv::LinuxPop pop;
  start(pop);
  ASSERT_EQ(pop.queue().size(), 2u);
  EXPECT_EQ(pop.queue().entries()[1].content_id, "b");
  EXPECT_TRUE(pop.queue().entries()[1].sealed);
  EXPECT_FALSE(pop.signingKey());

  lv::writeFileAtomic(stateFile("queue.json"), "{}");
  lv::LinuxPop other;
  start(other);
  EXPECT_TRUE(other.queue().isEmpty());
}

TEST_F(PopRecordTest, TheStoredKeyCountsOnlyForItsPlayerCode) {
  const std::string key(64, 'A');
  lv::makeDirs(lv::parentDir(stateFile("key.json")));
  struct Case {
    std::string file;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {R"({"key":")" + key + R"(","player_code":"POP001"})", std::string(64, 'a')},
      {R"({"key":")" + key + R"(","player_code":"OTHER"})", std::nullopt},
      {R"({"key":")" + key.substr(1) + R"(","player_code":"POP001"})", std::nullopt},
      {R"({"key":")" + std::string(63, 'a') + R"(g","player_code":"POP001"})", std::nullopt},
  };
  for (const Case& c : cases) {
    lv::writeFileAtomic(stateFile("key.json"), c.file);
    lv::LinuxPop pop;
    start(pop);
    EXPECT_EQ(pop.signingKey(), c.expected) << c.file;
  }
}

TEST_F(PopRecordTest, AFailedWriteKeepsTheCountsInMemory) {
  lv::makeDirs(lv::Paths::get().stateDir);
  lv::writeFileAtomic(lv::joinPath(lv::Paths::get().stateDir, "pop"), "a file where the folder should be");
  lv::LinuxPop pop;
  start(pop);
  testing::internal::CaptureStderr();
  waitFor(pop.record(play("a")));
  std::string err = testing::internal::GetCapturedStderr();
  // The type, then the cause.
  EXPECT_NE(err.find("Lumenvia proof-of-play persistence failed: std::runtime_error: cannot create "), std::string::npos)
      << err;
  EXPECT_EQ(pop.queue().size(), 1u);
}

}  // namespace
