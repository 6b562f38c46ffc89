// The journal scan at start: crashes of the player's user unit, each reported once.
#include "diagnostics_fixture.hpp"
#include "platform/preferences.hpp"

namespace lvtest {
namespace {

const std::string kCursor1 = "s=7f3a;i=101;b=b1;m=10;t=5f1;x=aa";
const std::string kCursor2 = "s=7f3a;i=102;b=b1;m=11;t=5f2;x=ab";
const std::string kCursor5 = "s=7f3a;i=105;b=b1;m=14;t=5f5;x=ae";

class JournalTest : public DiagnosticsTest {
 protected:
  void fakeJournal(const std::string& fixtureName, int exitCode = 0) {
    fakes.add("journalctl", "cat '" + fixture(fixtureName) + "'\nexit " + std::to_string(exitCode));
  }
  // One process start: a fresh instance whose start() scans the journal.
  void startAndScan() {
    auto previous = diagnostics().journalScanDone();
    ASSERT_TRUE(runLoopUntil([&] { return previous.isDone(); }));
    lv::LinuxDiagnostics::resetForTests();
    diagnostics().start();
    await(diagnostics().journalScanDone());
  }
  std::optional<std::vector<std::string>> remembered() {
    return lv::Preferences::instance().getStringList(lv::LinuxDiagnostics::kNativeIncidentsKey);
  }
};

TEST_F(JournalTest, EachNewCrashIsReportedOnceAcrossStarts) {
  fakeJournal("journal_crashes.jsonl");
  startAndScan();

  auto calls = fakes.calls("journalctl");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"--user-unit=lumenvia-player.service", "--since=24 hours ago",
                                                "--no-pager", "-o", "json", "-n", "5",
                                                "--grep=Main process exited"}));

  // The unit's own exit message takes the watchdog route.
  EXPECT_EQ(debugLines(), std::vector<std::string>{
                              "[watchdog] [error] lumenvia-player.service: Main process exited, code=dumped, "
                              "status=11/SEGV"});
  auto records = spool();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["log"], "Player child: Main process exited, code=killed, status=11/SEGV");
  EXPECT_EQ(records[0]["type"], "error");
  EXPECT_EQ(records[0]["incident_type"], "crash");
  EXPECT_EQ(records[0]["event_id"], kCursor2);
  // A message the journal gives as bytes (not valid UTF-8) is read as text.
  EXPECT_EQ(records[1]["log"], "Main process exited, status=9/KILL \xEF\xBF\xBD");
  EXPECT_EQ(records[1]["event_id"], kCursor5);
  // The ordinary failure exit (i=103) is not remembered; the entry without a cursor is skipped.
  EXPECT_EQ(remembered(), (std::vector<std::string>{kCursor1, kCursor2, kCursor5}));

  startAndScan();  // the next process start
  EXPECT_EQ(fakes.calls("journalctl").size(), 2u);
  EXPECT_EQ(debugLines().size(), 1u);
  EXPECT_EQ(spool().size(), 2u);
  EXPECT_EQ(remembered(), (std::vector<std::string>{kCursor1, kCursor2, kCursor5}));
}

TEST_F(JournalTest, RememberedCursorsKeepTheNewestFifty) {
  std::vector<std::string> old;
  for (int i = 0; i < 50; ++i) old.push_back("old-" + std::to_string(i));
  lv::Preferences::instance().setStringList(lv::LinuxDiagnostics::kNativeIncidentsKey, old);
  fakeJournal("journal_crashes.jsonl");
  startAndScan();

  auto kept = remembered();
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 50u);
  EXPECT_EQ(kept->front(), "old-3");
  EXPECT_EQ((*kept)[46], "old-49");
  EXPECT_EQ(kept->back(), kCursor5);
}

TEST_F(JournalTest, UnreadableLineEndsTheScanWithoutSavingCursors) {
  fakeJournal("journal_broken.jsonl");
  startAndScan();
  auto records = spool();
  ASSERT_EQ(records.size(), 1u);  // reported before the broken line was reached
  EXPECT_EQ(records[0]["event_id"], "s=7f3a;i=201");
  EXPECT_FALSE(remembered());
}

TEST_F(JournalTest, FailingJournalctlReportsNothing) {
  fakeJournal("journal_crashes.jsonl", 1);
  startAndScan();
  EXPECT_EQ(fakes.calls("journalctl").size(), 1u);
  EXPECT_TRUE(spoolTexts().empty());
  EXPECT_TRUE(debugLines().empty());
  EXPECT_FALSE(remembered());
}

}  // namespace
}  // namespace lvtest
