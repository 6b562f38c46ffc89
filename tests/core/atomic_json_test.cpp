// LinuxAtomicJson: whole files through ".part" and a rename, failures that block nothing, and a
// writer killed with SIGKILL in the middle of a burst.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "core/paths.hpp"
#include "services/linux_atomic_json.hpp"
#include "support/temp_home.hpp"

using namespace lv;
using namespace lvtest;

namespace {

class AtomicJsonTest : public ::testing::Test {
 protected:
  TempHome home;
  LinuxAtomicJson writer;
};

TEST_F(AtomicJsonTest, WritesTheWholeFileAndLeavesNoPart) {
  std::string path = home.path("state/pop/queue.json");
  json first = {{"entries", json::array({1, 2, 3})}, {"real", 2.0}};
  auto f = writer.write(path, first);
  ASSERT_TRUE(f.isDone());
  EXPECT_FALSE(f.failed());
  EXPECT_EQ(readFileText(path), first.dump());
  json second = {{"entries", json::array()}};
  writer.write(path, second);
  EXPECT_EQ(readFileText(path), second.dump());
  EXPECT_FALSE(fileExists(path + ".part"));
}

TEST_F(AtomicJsonTest, AFailedWriteReachesItsCallerAndDoesNotBlockTheNext) {
  std::string path = home.path("queue.json");
  makeDirs(path);  // a folder where the file should be: the rename fails
  auto failed = writer.write(path, json{{"n", 1}});
  ASSERT_TRUE(failed.isDone());
  EXPECT_TRUE(failed.failed());
  EXPECT_FALSE(fileExists(path + ".part"));
  ::rmdir(path.c_str());
  auto next = writer.write(path, json{{"n", 2}});
  ASSERT_TRUE(next.isDone());
  EXPECT_FALSE(next.failed()) << describeError(next.error());
  EXPECT_EQ(readFileText(path), "{\"n\":2}");

  // A folder that cannot be created fails too, and the writer still goes on.
  std::ofstream(home.path("plain")) << "x";
  EXPECT_TRUE(writer.write(home.path("plain/sub/file.json"), json::object()).failed());
  EXPECT_FALSE(writer.write(path, json{{"n", 3}}).failed());
}

TEST_F(AtomicJsonTest, AnUnencodableValueThrowsAtOnceAndTouchesNothing) {
  std::string path = home.path("keys.json");
  writer.write(path, json{{"v", "old"}});
  json bad = {{"v", std::string("\xff\xfe broken")}};
  EXPECT_ANY_THROW(writer.write(path, bad));
  EXPECT_EQ(readFileText(path), "{\"v\":\"old\"}");
  EXPECT_FALSE(fileExists(path + ".part"));
  EXPECT_FALSE(writer.write(path, json{{"v", "new"}}).failed());
  EXPECT_EQ(readFileText(path), "{\"v\":\"new\"}");
}

// The child writes value after value of about 256 KiB until it is killed.
[[noreturn]] void writeForever(const std::string& path) {
  LinuxAtomicJson w;
  for (long long seq = 0;; ++seq) {
    json v = {{"seq", seq}, {"pad", std::string(256 * 1024, static_cast<char>('a' + seq % 26))}};
    w.write(path, v);
  }
}

TEST_F(AtomicJsonTest, KillingTheWriterMidBurstLeavesTheOldOrTheNewFileNeverATornOne) {
  std::string path = home.path("burst/queue.json");
  std::mt19937 rng(12345);
  long long lastSeq = -1;
  for (int round = 0; round < 12; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) writeForever(path);
    // Let it write for a moment, then kill it at a random point of a write.
    for (int i = 0; i < 200 && fileSize(path) <= 0; ++i) usleep(2000);
    usleep(std::uniform_int_distribution<int>(1000, 30000)(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto text = readFileText(path);
    ASSERT_TRUE(text) << "round " << round;
    auto v = parseJson(*text);
    ASSERT_TRUE(v && v->is_object()) << "torn file in round " << round << " (" << text->size() << " bytes)";
    long long seq = (*v)["seq"].get<long long>();
    EXPECT_EQ((*v)["pad"], std::string(256 * 1024, static_cast<char>('a' + seq % 26))) << "round " << round;
    lastSeq = seq;
  }
  EXPECT_GE(lastSeq, 0);
  // A left-over ".part" from a killed writer is simply replaced by the next write.
  EXPECT_FALSE(writer.write(path, json{{"seq", -1}}).failed());
  EXPECT_FALSE(fileExists(path + ".part"));
}

}  // namespace
