// The debug log: line form, rotation at exactly 8 MiB, call order, and failures that never throw.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "utils/debug_log.hpp"
#include "support/temp_home.hpp"

using namespace lv;
using namespace lvtest;

namespace {

constexpr long long kRotateAt = 8'388'608;

class DebugLogTest : public ::testing::Test {
 protected:
  TempHome home;
  VirtualTime vt;

  std::string logText() { return readFileText(debugLogPath()).value_or(""); }
  void makeLogOfSize(long long bytes) {
    makeDirs(Paths::get().appSupportDir);
    std::ofstream f(debugLogPath(), std::ios::binary);
    std::string block(1 << 20, 'o');
    for (long long left = bytes; left > 0; left -= static_cast<long long>(block.size()))
      f.write(block.data(), static_cast<std::streamsize>(std::min<long long>(left, static_cast<long long>(block.size()))));
  }
};

TEST_F(DebugLogTest, EachCallAppendsOneTimeStampedTaggedEntry) {
  // 2027-01-15T08:00:00.123456 UTC and then a time whose microseconds are zero.
  vt.clock().setWall(fromMicros(1'800'000'000'123'456LL));
  std::string t1 = isoLocal(Clock::instance().now());
  auto done = debugLog("MqttViewModel", "connected");
  EXPECT_TRUE(done.isDone());
  EXPECT_FALSE(done.failed());
  vt.clock().setWall(fromMicros(1'800'000'001'123'000LL));
  std::string t2 = isoLocal(Clock::instance().now());
  debugLog("", "no tag");
  debugLog("empty", "");
  debugLog("multi", "first\nsecond");
  EXPECT_EQ(t1.substr(19), ".123456");
  EXPECT_EQ(t2.size(), 23u);
  EXPECT_EQ(t2.substr(19), ".123");
  EXPECT_EQ(logText(), t1 + " [MqttViewModel] connected\n" + t2 + " [] no tag\n" + t2 + " [empty] \n" + t2 +
                           " [multi] first\nsecond\n");
}

TEST_F(DebugLogTest, AFileOfExactly8MiBIsRotatedBeforeTheNextLine) {
  makeLogOfSize(kRotateAt);
  debugLog("tag", "after rotation");
  EXPECT_EQ(fileSize(debugLogPath() + ".previous"), kRotateAt);
  std::string text = logText();
  EXPECT_NE(text.find(" [tag] after rotation\n"), std::string::npos);
  EXPECT_EQ(utf16Length(text), text.size());
  EXPECT_LT(text.size(), 100u);
}

TEST_F(DebugLogTest, OneByteLessIsNotRotatedButTheEstimateThenCrossesTheLimit) {
  makeLogOfSize(kRotateAt - 1);
  debugLog("t", "x");
  EXPECT_FALSE(fileExists(debugLogPath() + ".previous"));
  EXPECT_GT(fileSize(debugLogPath()), kRotateAt - 1);
  // The size is learned once and then estimated: 8,388,607 + 1 + 1 + 40 is over the limit.
  debugLog("t", "y");
  EXPECT_GT(fileSize(debugLogPath() + ".previous"), kRotateAt - 1);
  EXPECT_NE(logText().find(" [t] y\n"), std::string::npos);
}

TEST_F(DebugLogTest, ALargeLogFoundAtStartReplacesTheOlderPreviousGeneration) {
  makeLogOfSize(9LL * 1024 * 1024);
  { std::ofstream(debugLogPath() + ".previous") << "older generation"; }
  debugLog("start", "first line of this run");
  EXPECT_EQ(fileSize(debugLogPath() + ".previous"), 9LL * 1024 * 1024);
  std::string text = logText();
  EXPECT_EQ(text.substr(text.find(' ')), " [start] first line of this run\n");
}

TEST_F(DebugLogTest, ManyCallsInOneTurnGiveWholeLinesInCallOrder) {
  constexpr int kCalls = 3000;
  std::vector<Future<void>> futures;
  for (int i = 0; i < kCalls; ++i)
    futures.push_back(debugLog("worker" + std::to_string(i % 7), "line " + std::to_string(i) + " " + std::string(i % 50, 'z')));
  for (auto& f : futures) EXPECT_TRUE(f.isDone() && !f.failed());
  std::istringstream lines(logText());
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    std::string expected = "[worker" + std::to_string(n % 7) + "] line " + std::to_string(n) + " " + std::string(n % 50, 'z');
    ASSERT_EQ(line.substr(line.find(' ') + 1), expected) << "line " << n;
    ++n;
  }
  EXPECT_EQ(n, kCalls);
}

TEST_F(DebugLogTest, AnUnwritableFolderNeverThrowsAndReportsOnStandardError) {
  // The support folder lies below a plain file, so it can never be created.
  std::ofstream(home.path("blocker")) << "a file";
  Paths p = Paths::get();
  p.appSupportDir = home.path("blocker/support");
  Paths::set(p);
  resetDebugLogForTests();
  testing::internal::CaptureStderr();
  Future<void> f;
  EXPECT_NO_THROW(f = debugLog("Pairing", "lost line"));
  EXPECT_NO_THROW(debugLog("Second", "also lost"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(f.isDone());
  EXPECT_FALSE(f.failed());
  EXPECT_NE(err.find("[Pairing] debugLog failed: "), std::string::npos) << err;
  EXPECT_NE(err.find("[Second] debugLog failed: "), std::string::npos) << err;
  // Once the folder can be made, the log works again.
  p.appSupportDir = home.path("support");
  Paths::set(p);
  debugLog("Back", "written");
  EXPECT_NE(logText().find("[Back] written"), std::string::npos);
}

}  // namespace

namespace {

int modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// What the player did and saw is for its user alone; so is the folder it keeps its state in.
TEST_F(DebugLogTest, TheLogAndTheStateFolderAreTheUsersAlone) {
  debugLog("tag", "first line");
  EXPECT_EQ(modeOf(debugLogPath()), 0600);
  EXPECT_EQ(modeOf(Paths::get().appSupportDir), 0700);

  std::string folder = Paths::get().stateDir;
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);  // as an older installation left it
  EXPECT_TRUE(makePrivateDir(folder));
  EXPECT_EQ(modeOf(folder), 0700);
  EXPECT_TRUE(makePrivateDir(home.path("fresh/private")));
  EXPECT_EQ(modeOf(home.path("fresh/private")), 0700);
}

}  // namespace
