// "action_send_logs": the debug log goes to the CMS as a multipart form; every outcome is one
// record through the settings store's log hook, never an MQTT answer of its own.
#include <fstream>

#include "cms_sim/scripted_answer.hpp"
#include "commands/commands_fixture.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/preferences.hpp"
#include "services/linux_diagnostics.hpp"
#include "utils/debug_log.hpp"

namespace lvtest {
namespace {

constexpr const char* kUpload = "player-diagnostics/upload";
constexpr const char* kMac = "02:00:00:ab:cd:ef";

class DiagnosticUpload : public CommandsTest {
 protected:
  // Sends the command and waits for its outcome on the log hook.
  std::pair<std::string, std::string> upload() {
    size_t before = settingsLogs.size();
    command({{"action", "action_send_logs"}});
    std::optional<std::pair<std::string, std::string>> outcome;
    EXPECT_TRUE(settle([&] {
      for (size_t i = before; i < settingsLogs.size(); ++i)
        if (lv::startsWith(settingsLogs[i].first, "Diagnostic ")) outcome = settingsLogs[i];
      return outcome.has_value();
    }));
    return outcome.value_or(std::make_pair(std::string(), std::string()));
  }
};

TEST_F(DiagnosticUpload, WithoutAMacAddressNothingIsSent) {
  startPairedPlayer("LOGS01", std::nullopt);
  auto outcome = upload();
  EXPECT_EQ(outcome.first, "Diagnostic upload failed: Diagnostic log or player identity unavailable");
  EXPECT_EQ(outcome.second, "error");
  letNetworkRun();
  EXPECT_EQ(cms().log().count(kUpload), 0u);

  // The record reaches the diagnostics reporter: spooled until a flush hands it to the CMS.
  EXPECT_TRUE(settle([&] {
    auto spool = lv::Preferences::instance().getStringList(lv::LinuxDiagnostics::kSpoolKey);
    for (const auto& text : spool.value_or(std::vector<std::string>{}))
      if (lv::contains(text, outcome.first)) return true;
    for (const auto& m : published("player_logs"))
      if (m.json().value("log", "") == outcome.first) return true;
    return false;
  }));
}

TEST_F(DiagnosticUpload, TheCmsReceivesTheDebugLogWithThePlayersIdentity) {
  startPairedPlayer("LOGS02", kMac);
  lv::Future<void> marked = lv::debugLog("Test", "marker line for the upload");
  ASSERT_TRUE(settle([&] { return marked.isDone(); }));

  auto outcome = upload();
  EXPECT_EQ(outcome, std::make_pair(std::string("Diagnostic log uploaded"), std::string("info")));

  auto requests = cms().log().to(kUpload, "POST");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].form().names(), (std::vector<std::string>{"player_code", "mac_address", "reason", "file"}));
  ASSERT_EQ(cms().diagnostics().uploads().size(), 1u);
  const auto& received = cms().diagnostics().uploads()[0];
  EXPECT_EQ(received.fields.at("player_code"), "LOGS02");
  EXPECT_EQ(received.fields.at("mac_address"), kMac);
  EXPECT_EQ(received.fields.at("reason"), "manual");
  EXPECT_EQ(received.filename, "lumenvia_debug.log");
  EXPECT_TRUE(lv::contains(received.file, "[Test] marker line for the upload"));
  // What was sent is the log as it stood: the file only grows after it.
  auto onDisk = lv::readFileText(lv::debugLogPath());
  ASSERT_TRUE(onDisk.has_value());
  EXPECT_TRUE(lv::startsWith(*onDisk, received.file));
}

// Only 200 and 201 count as delivered; the command is never retried.
TEST_F(DiagnosticUpload, AnswersOtherThan200Or201AreFailures) {
  startPairedPlayer("LOGS03", kMac);
  struct Case {
    std::optional<lvsim::ScriptedAnswer> answer;
    std::string log;
    std::string level;
  };
  const std::vector<Case> cases = {
      {lvsim::ScriptedAnswer::json(201, {{"success", true}}), "Diagnostic log uploaded", "info"},
      {lvsim::ScriptedAnswer::json(202, {{"success", true}}), "Diagnostic upload failed: Diagnostic upload failed",
       "error"},
      {lvsim::ScriptedAnswer::json(500, {{"error", "boom"}}), "Diagnostic upload failed: Diagnostic upload failed",
       "error"},
      {lvsim::ScriptedAnswer::dropped(), "Diagnostic upload failed: ", "error"},
  };
  size_t sent = 0;
  for (const auto& c : cases) {
    if (c.answer) cms().script(kUpload, *c.answer);
    auto outcome = upload();
    ++sent;
    EXPECT_TRUE(lv::startsWith(outcome.first, c.log)) << outcome.first;
    // A dropped connection is reported with the transport's own error text.
    if (c.answer->drop) {
      EXPECT_GT(outcome.first.size(), c.log.size()) << outcome.first;
    }
    EXPECT_EQ(outcome.second, c.level) << c.log;
    EXPECT_EQ(cms().log().count(kUpload), sent) << c.log;
  }
}

}  // namespace
}  // namespace lvtest
