// LinuxDiagnostics::record: de-duplication, the record's shape, the spool bound and the
// watchdog route to the debug log.
#include <unistd.h>

#include "diagnostics_fixture.hpp"

namespace lvtest {
namespace {

using lv::DiagnosticsDetails;
using lv::Millis;

std::vector<std::string> keysOf(const lv::ordered_json& record) {
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  return keys;
}

DiagnosticsDetails incident(const std::string& kind) {
  DiagnosticsDetails d;
  d.incident = kind;
  return d;
}

TEST_F(DiagnosticsTest, RepeatWithinSixtySecondsIsDroppedAndOtherLevelIsItsOwnKey) {
  // 0 s, 30 s, 59.9 s and 60 s: recorded at 0 s and 60 s only.
  auto first = diagnostics().record("Disk almost full", "warning");
  clock.advance(Millis(30'000));
  auto repeat = diagnostics().record("Disk almost full", "warning");
  EXPECT_TRUE(repeat.isDone());
  diagnostics().record("Disk almost full", "error");  // another level: another key
  clock.advance(Millis(29'900));
  diagnostics().record("Disk almost full", "warning");
  clock.advance(Millis(100));
  diagnostics().record("Disk almost full", "warning");
  EXPECT_TRUE(first.isDone() && !first.failed());

  auto records = spool();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["type"], "warning");
  EXPECT_EQ(records[0]["date_time"], "2027-01-15T08:00:00.123456Z");
  EXPECT_EQ(records[1]["type"], "error");
  EXPECT_EQ(records[1]["date_time"], "2027-01-15T08:00:30.123456Z");
  EXPECT_EQ(records[2]["type"], "warning");
  EXPECT_EQ(records[2]["date_time"], "2027-01-15T08:01:00.123456Z");
}

TEST_F(DiagnosticsTest, IncidentsAreNeverDeDuplicated) {
  diagnostics().record("Video stalled", "error", incident("playback_stall"));
  clock.advance(Millis(400));
  diagnostics().record("Video stalled", "error", incident("playback_stall"));
  EXPECT_EQ(spool().size(), 2u);
}

TEST_F(DiagnosticsTest, HundredAndFirstKeyEvictsTheFirstAndSpoolKeepsNewestHundred) {
  for (int i = 0; i <= 100; ++i) diagnostics().record("message " + std::to_string(i), "info");
  diagnostics().record("message 1", "info");  // still known: dropped
  diagnostics().record("message 0", "info");  // evicted by the 101st key: recorded again

  auto records = spool();
  ASSERT_EQ(records.size(), 100u);
  EXPECT_EQ(records.front()["log"], "message 2");  // 102 records made, the oldest two gone
  EXPECT_EQ(records[98]["log"], "message 100");
  EXPECT_EQ(records.back()["log"], "message 0");
}

TEST_F(DiagnosticsTest, PlainRecordHasSixKeysAndNoStack) {
  DiagnosticsDetails d;
  d.stack = "#0 main";
  d.blockedMilliseconds = 5;
  diagnostics().record("Something happened", "info", d);
  auto records = spool();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].dump(),
            R"({"action":"player_logs","log":"Something happened","type":"info","sender":"Linux",)"
            R"("name":"Linux player","date_time":"2027-01-15T08:00:00.123456Z"})");
}

TEST_F(DiagnosticsTest, IncidentRecordCarriesIncidentKeysInOrder) {
  DiagnosticsDetails d = incident("crash");
  d.stack = std::string(70'000, 's');
  d.blockedMilliseconds = 1234;
  d.identity = "cursor-1";
  diagnostics().record("Boom", "error", d);
  diagnostics().record("Boom without id", "error", incident("crash"));

  auto records = spool();
  ASSERT_EQ(records.size(), 2u);
  const auto& r = records[0];
  EXPECT_EQ(keysOf(r), (std::vector<std::string>{"action", "log", "type", "sender", "name", "date_time",
                                                 "incident_type", "event_id", "schema_version", "app_version",
                                                 "process_id", "stack_trace", "blocked_duration_ms"}));
  EXPECT_EQ(r["incident_type"], "crash");
  EXPECT_EQ(r["event_id"], "cursor-1");
  EXPECT_EQ(r["schema_version"], 1);
  EXPECT_EQ(r["app_version"], "v103");
  EXPECT_EQ(r["process_id"], static_cast<int>(getpid()));
  EXPECT_EQ(r["stack_trace"].get<std::string>().size(), 64'000u);
  EXPECT_EQ(r["blocked_duration_ms"], 1234);

  const auto& plain = records[1];
  EXPECT_EQ(plain["event_id"], "1800000000123456-" + std::to_string(getpid()));
  EXPECT_FALSE(plain.contains("stack_trace"));
  EXPECT_FALSE(plain.contains("blocked_duration_ms"));
}

TEST_F(DiagnosticsTest, LongMessageIsCutButDeDuplicatedByWholeText) {
  const std::string head(4'999, 'x');
  diagnostics().record(head + "a", "error");
  diagnostics().record(head + "b", "error");
  diagnostics().record(std::string(999, 'x') + "\xC3\xA9tail", "warning");
  diagnostics().record(std::string(999, 'x') + "\xF0\x9F\x98\x80", "info");  // a pair would pass 1,000

  auto records = spool();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0]["log"], std::string(1'000, 'x'));
  EXPECT_EQ(records[1]["log"], std::string(1'000, 'x'));
  EXPECT_EQ(records[2]["log"], std::string(999, 'x') + "\xC3\xA9");
  EXPECT_EQ(records[3]["log"], std::string(999, 'x'));
}

TEST_F(DiagnosticsTest, WatchdogTextsReachOnlyTheDebugLog) {
  struct Case {
    std::string message;
    std::string type;
    bool withIncident;
  };
  const std::vector<Case> cases = {
      {"Web page recovered after 3 tries", "info", false},
      {"   Screen content froze", "warning", true},
      {"Screen content is moving again", "info", false},
      {"Web page connection failed; automatic retry active", "warning", false},
      {"Secure remote-view adapter unavailable", "error", false},
      {"Video position stopped progressing at 12 s", "warning", true},
      {"lumenvia-player.service: Main process exited, code=dumped, status=11/SEGV", "error", true},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(lv::LinuxDiagnostics::isWatchdog(c.message)) << c.message;
    auto f = diagnostics().record(c.message, c.type, c.withIncident ? incident("playback_stall") : DiagnosticsDetails{});
    await(f);
    EXPECT_FALSE(f.failed());
  }
  EXPECT_TRUE(spoolTexts().empty());
  auto lines = debugLines();
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(lines[i], "[watchdog] [" + cases[i].type + "] " + cases[i].message);
}

TEST_F(DiagnosticsTest, TextsThatOnlyMentionWatchdogWordsAreSpooled) {
  const std::vector<std::string> messages = {
      "Player says: Web page recovered",
      "Screen content",
      "Web page failed to load",
      "other.service: Main process exited, code=dumped",
      "lumenvia-playerXservice: Main process exited",
  };
  for (const auto& m : messages) {
    EXPECT_FALSE(lv::LinuxDiagnostics::isWatchdog(m)) << m;
    diagnostics().record(m, "warning");
  }
  EXPECT_EQ(spool().size(), messages.size());
  EXPECT_TRUE(debugLines().empty());
}

}  // namespace
}  // namespace lvtest
