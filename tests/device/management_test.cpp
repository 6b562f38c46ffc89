// The management loop and the signed job commands of a paired player, against the local CMS and
// broker, in virtual time. Network tools, the network helper, the updater and dpkg are answered
// by the test; the remote-view adapter is either absent (every request "adapter_unavailable")
// or a test bridge that signs by wrapping and verifies by a fixed signature.
#include <gtest/gtest.h>
#include <unistd.h>

#include "commands/commands_fixture.hpp"
#include "core/paths.hpp"
#include "core/time_format.hpp"
#include "core/text.hpp"
#include "platform/preferences.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_diagnostics.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_location.hpp"
#include "services/linux_network.hpp"
#include "services/linux_ota.hpp"
#include "services/linux_remote_view.hpp"
#include "utils/debug_log.hpp"
#include "utils/job_freshness.hpp"

namespace {

using lv::LinuxNetwork;
using lv::LinuxOta;
using lv::Millis;
using nlohmann::json;

// Signs a report as {"signed": <report>}; accepts a command whose signature is "good".
class TestBridge : public lv::LinuxRemoteView {
 public:
  std::vector<json> signedReports;
  lv::Future<lv::OtaReply> signOta(const std::string& text) override {
    json report = json::parse(text);
    signedReports.push_back(report);
    return lv::readyFuture(lv::OtaReply{json{{"signed", report}}, std::nullopt});
  }
  lv::Future<lv::OtaReply> verifyOta(const json& command) override { return verify(command); }
  lv::Future<lv::OtaReply> verifyNetwork(const json& command) override { return verify(command); }
  size_t signedCount(const std::string& protocol) const {
    size_t n = 0;
    for (const auto& r : signedReports) n += r.value("protocol", "") == protocol;
    return n;
  }

 private:
  static lv::Future<lv::OtaReply> verify(const json& command) {
    if (command.value("signature", "") != "good") return lv::readyFuture(lv::OtaReply{std::nullopt, std::string("rejected")});
    return lv::readyFuture(lv::OtaReply{json::parse(command.value("data", "{}")), std::nullopt});
  }
};

class ManagementTest : public lvtest::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    LinuxNetwork::resetForTests();
    LinuxOta::resetForTests();
    savedCandidates = lv::LinuxLocation::agentCandidates();
    lv::LinuxLocation::agentCandidates().clear();

    auto& network = LinuxNetwork::instance();
    network.command = [this](std::string program, std::vector<std::string> arguments) { return tool(program, arguments); };
    network.helper = [this](std::string request) { return helper(request); };
    network.inNetworkGroup = []() { return yes(); };
    lv::makeDirs(lv::parentDir(network.helperPath));
    ASSERT_TRUE(lv::writeFileAtomic(network.helperPath, "#!/bin/sh\n"));
    tools["nmcli -t -f RUNNING general"] = "running";
    tools["nmcli -t -f DEVICE,TYPE,STATE device"] = "eth0:ethernet:connected";
    tools["ip -j route get 1.1.1.1"] = R"([{"dev":"eth0","prefsrc":"192.168.1.20"}])";

    runner.answers["df"] = {0, "Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/sda1 100 40 60 40% /", ""};

    auto& ota = LinuxOta::instance();
    ota.installedVersion = [](std::string) { return installed(); };
    ota.updaterRunner = [this](std::vector<std::string> arguments) { return updater(arguments); };
  }
  void TearDown() override {
    CommandsTest::TearDown();
    oldBridge.reset();
    LinuxNetwork::resetForTests();
    LinuxOta::resetForTests();
    lv::LinuxLocation::agentCandidates() = savedCandidates;
  }

  static lv::Task<bool> yes() { co_return true; }
  static lv::Task<std::optional<std::string>> installed() { co_return std::string("1.0.0"); }
  lv::Task<std::string> tool(std::string program, std::vector<std::string> arguments) {
    for (const auto& a : arguments) program += " " + a;
    auto it = tools.find(program);
    co_return it == tools.end() ? std::string() : it->second;
  }
  lv::Task<LinuxNetwork::HelperResult> helper(std::string request) {
    helperRequests.push_back(request);
    co_return LinuxNetwork::HelperResult{0, R"({"phase":"applied","detail":"Connected"})", ""};
  }
  lv::Task<lv::ProcessResult> updater(std::vector<std::string> arguments) {
    updaterCalls.push_back(arguments);
    co_return updaterResult;
  }

  void start() { startPairedPlayer("DEV123", std::string("aa:bb:cc:dd:ee:ff")); }
  // An "issued" value: Unix seconds, the given number of seconds before now.
  static long long issuedAgo(long long seconds) {
    return std::chrono::duration_cast<std::chrono::seconds>(lv::Clock::instance().now().time_since_epoch()).count() - seconds;
  }
  // A job command signed as the test bridge accepts it.
  void job(const std::string& action, const json& data) {
    command(json{{"action", action}, {"data", data.dump()}, {"signature", "good"}});
  }
  // Replaces the model's bridge; the one the hooks were installed on stays alive.
  TestBridge& useTestBridge() {
    auto bridge = std::make_unique<TestBridge>();
    TestBridge* raw = bridge.get();
    oldBridge = std::move(model->remoteView);
    model->remoteView = std::move(bridge);
    return *raw;
  }
  // Moves virtual time to just past the next management tick.
  void nextTick() { advance(Millis(30000)); }
  // Moves virtual time on by d in 5 s steps, taken only while no HTTP exchange is on its way: the
  // CMS answers in real time, and on a slow machine its answers must not time out in virtual time.
  void advanceQuietly(Millis d) {
    const int64_t until = lv::Clock::instance().monotonicMicros() + d.count() * 1000;
    ASSERT_TRUE(lvtest::advanceWhenQuiet(
        *time, [&] { return lv::Clock::instance().monotonicMicros() >= until; }, Millis(5000), 180000));
  }

  // Incident records with this message: still spooled, or already delivered to the CMS.
  std::vector<json> incidents(const std::string& message) {
    std::vector<json> out;
    auto spool = lv::Preferences::instance().getStringList(lv::LinuxDiagnostics::kSpoolKey).value_or(std::vector<std::string>{});
    for (const auto& text : spool) {
      auto record = lv::parseJson(text);
      if (record && record->value("log", "") == message) out.push_back(*record);
    }
    for (const auto& m : published("player_logs"))
      if (m.json().value("log", "") == message) out.push_back(m.json());
    return out;
  }

  std::map<std::string, std::string> tools;
  std::vector<std::string> helperRequests;
  std::vector<std::vector<std::string>> updaterCalls;
  lv::ProcessResult updaterResult = [] {
    lv::ProcessResult r;
    r.started = true;
    r.exitCode = 1;
    r.stderrText = "boom";
    return r;
  }();
  std::unique_ptr<lv::LinuxRemoteView> oldBridge;
  std::vector<std::string> savedCandidates;
};

TEST_F(ManagementTest, UnverifiedJobCommandsAreRefusedAndNeverRun) {
  start();
  command(json{{"action", "linux_network_v1"}, {"data", json{{"job", "N1"}, {"op", "wifi_add"}}.dump()}, {"signature", "x"}});
  command(json{{"action", "linux_ota_v1"}, {"data", json{{"job", "U1"}, {"version", "2.0.0"}}.dump()}, {"signature", "x"}});
  ASSERT_TRUE(settle([&] {
    return !incidents("Network change request rejected: adapter_unavailable").empty() &&
           !incidents("Player update request rejected: adapter_unavailable").empty();
  }));
  EXPECT_EQ(incidents("Network change request rejected: adapter_unavailable")[0]["type"], "warning");
  EXPECT_TRUE(helperRequests.empty());
  EXPECT_TRUE(updaterCalls.empty());
  EXPECT_FALSE(LinuxNetwork::instance().job);
  EXPECT_FALSE(LinuxOta::instance().job);
}

TEST_F(ManagementTest, VerifiedNetworkJobRunsAndItsSignedReportGoesOutInTheDeviceRecord) {
  start();
  TestBridge& bridge = useTestBridge();
  size_t from = mqtt().mark();
  command(json{{"action", "linux_network_v1"},
               {"data", json{{"job", "N1"}, {"op", "wifi_add"}, {"ssid", "Cafe"}, {"password", "pw"}, {"issued", issuedAgo(60)}}.dump()},
               {"signature", "good"}});
  std::optional<json> record;
  ASSERT_TRUE(settle([&] {
    for (const auto& m : published("player_details", from)) {
      json r = m.json();
      auto report = r["capabilities"]["linux_network"]["signed"];
      if (report.is_object() && report.value("job", "") == "N1" && report.value("phase", "") == "applied") record = r;
    }
    return record.has_value();
  }));
  ASSERT_EQ(helperRequests.size(), 1u);
  EXPECT_TRUE(lv::contains(helperRequests[0], "\"password\":\"pw\""));
  auto report = (*record)["capabilities"]["linux_network"]["signed"];
  EXPECT_EQ(report["protocol"], "linux_network_v1");
  EXPECT_EQ(report["player"], code);
  EXPECT_TRUE(report["reported"].is_number_integer());
  EXPECT_FALSE(lv::contains(record->dump(), "\"pw\""));
  EXPECT_EQ((*record)["capabilities"]["protocol"], 1);
  EXPECT_GE(bridge.signedCount("linux_network_v1"), 2u);  // applying, applied
  // A command with a bad signature for another job is refused.
  command(json{{"action", "linux_network_v1"}, {"data", json{{"job", "N2"}, {"op", "wifi_add"}}.dump()}, {"signature", "forged"}});
  ASSERT_TRUE(settle([&] { return !incidents("Network change request rejected: rejected").empty(); }));
  EXPECT_EQ(helperRequests.size(), 1u);
}

TEST_F(ManagementTest, UnchangedNetworkReportIsResignedEveryFifteenMinutesTheUpdateReportNot) {
  start();
  TestBridge& bridge = useTestBridge();
  nextTick();
  ASSERT_TRUE(settle([&] { return bridge.signedCount("linux_ota_v1") == 1 && bridge.signedCount("linux_network_v1") == 1; }));
  EXPECT_EQ(bridge.signedReports[0]["protocol"], "linux_ota_v1");  // the update report comes first
  EXPECT_EQ(bridge.signedReports[0]["version"], "1.0.0");
  for (int i = 0; i < 28; ++i) nextTick();  // 14.5 minutes later
  EXPECT_EQ(bridge.signedCount("linux_network_v1"), 1u);
  for (int i = 0; i < 2; ++i) nextTick();
  EXPECT_EQ(bridge.signedCount("linux_network_v1"), 2u);
  EXPECT_EQ(bridge.signedCount("linux_ota_v1"), 1u);
}

TEST_F(ManagementTest, TickSendsTelemetryAndLogsTheUpdaterStatusOnce) {
  start();
  std::string status = lv::joinPath(lv::Paths::get().packageStateDir, "update-status.json");
  lv::makeDirs(lv::parentDir(status));
  ASSERT_TRUE(lv::writeFileAtomic(status, R"({"status":"rolled_back","version":"2.0.0","timestamp":1})"));
  size_t from = mqtt().mark();
  nextTick();
  ASSERT_TRUE(settle([&] { return !published("resource_usage", from).empty(); }));
  json usage = published("resource_usage", from)[0].json();
  EXPECT_EQ(usage["sender"], "Linux");
  EXPECT_TRUE(usage["resourceUsage"]["memory"]["free"].is_number());
  EXPECT_TRUE(model->deviceInfo["memory_information"]["total_memory"].is_number());
  auto logged = incidents("Managed update rolled_back: 2.0.0");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["type"], "error");
  nextTick();
  nextTick();
  EXPECT_EQ(incidents("Managed update rolled_back: 2.0.0").size(), 1u);

  ASSERT_TRUE(lv::writeFileAtomic(status, R"({"status":"updated","version":"2.0.1","timestamp":2})"));
  lv::LinuxConfiguration::instance().values["content_update_interval"] = {{"data_saving_mode", true}};
  // The ticks before may still be sampling or their messages on the way: let them end first.
  ASSERT_TRUE(settle([&] { return !model->managementRunning; }));
  letNetworkRun(300);
  size_t quiet = mqtt().mark();
  nextTick();
  ASSERT_TRUE(settle([&] { return !incidents("Managed update updated: 2.0.1").empty() && !model->managementRunning; }));
  letNetworkRun(300);
  EXPECT_TRUE(published("resource_usage", quiet).empty());
  auto updated = incidents("Managed update updated: 2.0.1");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0]["type"], "info");
}

TEST_F(ManagementTest, ABadUpdaterStatusIsLoggedOncePerChangeOfTheFile) {
  start();
  std::string status = lv::joinPath(lv::Paths::get().packageStateDir, "update-status.json");
  lv::makeDirs(lv::parentDir(status));
  auto complaints = [] {
    std::string log = lv::readFileText(lv::debugLogPath()).value_or("");
    size_t n = 0;
    for (size_t at = log.find("Linux management: FormatException"); at != std::string::npos;
         at = log.find("Linux management: FormatException", at + 1))
      ++n;
    return n;
  };
  const std::vector<std::string> badTexts = {"[\"not an object\"]", "{\"status\": "};
  for (size_t i = 0; i < badTexts.size(); ++i) {
    ASSERT_TRUE(lv::writeFileAtomic(status, badTexts[i]));
    for (int tick = 0; tick < 4; ++tick) nextTick();  // two minutes of ticks
    ASSERT_TRUE(settle([&] { return complaints() >= i + 1; })) << badTexts[i];
    EXPECT_EQ(complaints(), i + 1) << badTexts[i];
  }
  // A readable status after them is logged as usual.
  ASSERT_TRUE(lv::writeFileAtomic(status, R"({"status":"updated","version":"2.0.1","timestamp":2})"));
  nextTick();
  ASSERT_TRUE(settle([&] { return !incidents("Managed update updated: 2.0.1").empty(); }));
  nextTick();
  EXPECT_EQ(complaints(), badTexts.size());
}

// A status file that exists but cannot be read is told once, not at every tick; once it reads
// again and is lost again, it is told once more.
TEST_F(ManagementTest, AnUnreadableUpdaterStatusIsLoggedOncePerChange) {
  start();
  std::string status = lv::joinPath(lv::Paths::get().packageStateDir, "update-status.json");
  lv::makeDirs(lv::parentDir(status));
  // A file that no reader may open, whoever runs the test.
  const char* writeOnly = "/proc/sys/vm/drop_caches";
  ASSERT_FALSE(lv::readFileText(writeOnly)) << "the test needs a regular file that cannot be read";
  auto makeUnreadable = [&] {
    lv::removeFile(status);
    ASSERT_EQ(symlink(writeOnly, status.c_str()), 0);
  };
  auto complaints = [] {
    std::string log = lv::readFileText(lv::debugLogPath()).value_or("");
    size_t n = 0;
    for (size_t at = log.find("Linux management: Cannot read"); at != std::string::npos;
         at = log.find("Linux management: Cannot read", at + 1))
      ++n;
    return n;
  };
  makeUnreadable();
  for (int tick = 0; tick < 6; ++tick) nextTick();  // three minutes of ticks
  ASSERT_TRUE(settle([&] { return complaints() >= 1 && !model->managementRunning; }));
  EXPECT_EQ(complaints(), 1u);

  lv::removeFile(status);
  ASSERT_TRUE(lv::writeFileAtomic(status, R"({"status":"updated","version":"2.0.1","timestamp":2})"));
  nextTick();
  ASSERT_TRUE(settle([&] { return !incidents("Managed update updated: 2.0.1").empty() && !model->managementRunning; }));
  makeUnreadable();
  for (int tick = 0; tick < 4; ++tick) nextTick();
  ASSERT_TRUE(settle([&] { return complaints() >= 2 && !model->managementRunning; }));
  EXPECT_EQ(complaints(), 2u);
}

TEST_F(ManagementTest, ARefusedTriggerListIsNeverAcknowledgedOkAndLeavesTheEarlierListsAnswerAlone) {
  runner.answers["df"] = {0, "Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/sda1 9000000 40 8000000 1% /", ""};
  start();
  cms().media().addFile("trigger.mp4", "video bytes");
  auto list = [](const std::string& type, const std::string& mediaUrl) {
    json media = {{"mediaType", "video"}, {"mediaUrl", mediaUrl}};
    json trigger = {{"trigger_type", type}, {"content", {{{"zones", {{{"mediaItems", {media}}}}}}}}};
    return json{{"interactivity", {{{"id", "t1"}, {"triggers", {trigger}}}}}};
  };
  auto statuses = [&](const std::string& syncId) {
    std::vector<std::string> out;
    for (const auto& m : published("content_synced"))
      if (m.json().value("sync_id", "") == syncId) out.push_back(m.json().value("status", ""));
    return out;
  };
  // A valid list whose trigger media take a while, then a refused one while they download.
  command({{"action", "create_interactivity"},
           {"sync_id", "valid"},
           {"data", list("play", cms().mediaUrl("trigger.mp4") + "?delay_ms=1500")}});
  ASSERT_TRUE(settle([&] { return model->pendingTriggers.has_value(); }));
  command({{"action", "create_interactivity"}, {"sync_id", "refused"}, {"data", list("jump", cms().mediaUrl("trigger.mp4"))}});
  ASSERT_TRUE(settle([&] { return !statuses("refused").empty(); }));
  EXPECT_EQ(statuses("refused"), std::vector<std::string>{"error"});

  // The valid list is in force and heard so once its media are there; later ticks add nothing.
  ASSERT_TRUE(settle([&] { return !statuses("valid").empty(); }));
  EXPECT_FALSE(model->pendingTriggers.has_value());
  EXPECT_FALSE(lv::Preferences::instance().containsKey("linux_pending_triggers"));
  for (int tick = 0; tick < 3; ++tick) nextTick();
  letNetworkRun();
  EXPECT_EQ(statuses("valid"), std::vector<std::string>{"ok"});
  EXPECT_EQ(statuses("refused"), std::vector<std::string>{"error"});
  ASSERT_EQ(lv::LinuxInteractivity::instance().items().size(), 1u);
  EXPECT_EQ((*lv::LinuxInteractivity::instance().items()[0])["triggers"][0]["trigger_type"], "play");
}

TEST_F(ManagementTest, ManagedUpdateRunsAtMostOnceAnHour) {
  start();
  lv::LinuxConfiguration::instance().values["apply_app_updates"] = true;
  nextTick();
  ASSERT_TRUE(settle([&] { return !incidents("Player update failed: Bad state: boom").empty(); }));
  ASSERT_EQ(updaterCalls.size(), 1u);
  EXPECT_TRUE(updaterCalls[0].empty());  // a managed run names no version
  for (int i = 0; i < 118; ++i) nextTick();  // 59 minutes
  EXPECT_EQ(updaterCalls.size(), 1u);
  nextTick();
  nextTick();
  EXPECT_EQ(updaterCalls.size(), 2u);
}

TEST_F(ManagementTest, CmsCoordinatesThatArriveDuringTheSystemLookupAreKept) {
  // The system's location agent takes a minute to answer.
  std::string agent = home->path("where-am-i");
  ASSERT_TRUE(lv::writeFileAtomic(agent, "#!/bin/sh\n"));
  lv::LinuxLocation::agentCandidates() = {agent};
  runner.answers[agent] = {0, "Latitude: 10.5\nLongitude: 20.5\n", "", Millis(60000)};
  start();
  ASSERT_EQ(runner.callsOf(agent).size(), 1u);
  // Meanwhile the CMS places the screen; the next pairing refresh brings its coordinates.
  ASSERT_TRUE(cms().pairing().setSettings(code, json{{"latitude", 48.1}, {"longitude", 2.3}}));
  advance(Millis(35000));
  ASSERT_TRUE(settle([&] { return model->deviceInfo["latitude"] == 48.1; }));
  advance(Millis(30000));
  letNetworkRun(300);
  EXPECT_EQ(model->deviceInfo["latitude"], 48.1);
  EXPECT_EQ(model->deviceInfo["longitude"], 2.3);
  ASSERT_TRUE(settle([&] { return !published("player_state").empty(); }));
  for (const auto& m : published("player_state")) EXPECT_EQ(m.json()["latitude"], 48.1) << m.payload;
}

TEST_F(ManagementTest, AnUnreadableUpdaterStatusDoesNotHoldBackDeferredContent) {
  start();
  std::string status = lv::joinPath(lv::Paths::get().packageStateDir, "update-status.json");
  lv::makeDirs(lv::parentDir(status));
  ASSERT_TRUE(lv::writeFileAtomic(status, "[\"not an object\"]"));
  // Content held back by data-saving mode.
  auto& configuration = lv::LinuxConfiguration::instance();
  configuration.values["content_update_interval"] = {{"data_saving_mode", true}};
  json campaign = {{"action", "publish_campaign"},
                   {"sync_id", "held-1"},
                   {"data", {{"playerCampaigns", json::array({{{"campaign_id", "c"}, {"zones", json::array()}}})}}}};
  command(campaign);
  ASSERT_TRUE(settle([&] { return model->deferredContent.has_value(); }));
  configuration.values = lv::ordered_json::object();

  size_t from = mqtt().mark();
  nextTick();
  ASSERT_TRUE(settle([&] {
    for (const auto& m : published("content_synced", from))
      if (m.json().value("sync_id", "") == "held-1" && m.json().value("status", "") == "ok") return true;
    return false;
  })) << "the held campaign was not taken in";
  EXPECT_FALSE(model->deferredContent);
}

TEST_F(ManagementTest, SpooledIncidentsGoOutAtLeastOnce) {
  start();
  lv::LinuxDiagnostics::instance().record("Disk almost full on the media partition", "warning");
  nextTick();
  ASSERT_TRUE(settle([&] {
    for (const auto& m : published("player_logs"))
      if (m.json().value("log", "") == "Disk almost full on the media partition") return true;
    return false;
  }));
  for (const auto& m : published("player_logs")) {
    if (m.json().value("log", "") == "Disk almost full on the media partition") {
      EXPECT_EQ(m.qos, 1) << m.payload;
    }
  }
}

TEST(JobFreshness, IssuedTimesAndTheirOrder) {
  lv::WallTime now = lv::utcTime(2026, 12, 15, 12, 0, 0);
  long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  EXPECT_EQ(lv::jobIssuedAt(json(seconds)), now);
  EXPECT_EQ(lv::jobIssuedAt(json(seconds * 1000)), now) << "milliseconds";
  EXPECT_EQ(lv::jobIssuedAt(json(std::to_string(seconds))), now);
  EXPECT_EQ(lv::jobIssuedAt(json("2026-12-15T12:00:00Z")), now);
  for (const json& unreadable : {json(nullptr), json(true), json("soon"), json("2026-12-15"), json(-5), json::array()})
    EXPECT_FALSE(lv::jobIssuedAt(unreadable)) << unreadable.dump();

  // Only the order of accepted jobs counts, never the device's clock.
  auto reason = [&](const json& issued, std::optional<lv::WallTime> last) {
    return lv::staleJobReason(json{{"job", "J"}, {"issued", issued}}, last);
  };
  EXPECT_EQ(reason(0, std::nullopt), std::nullopt) << "a job dated 1970, none accepted before";
  EXPECT_EQ(reason(seconds + 7 * 24 * 3600, std::nullopt), std::nullopt) << "a week ahead";
  EXPECT_EQ(reason(seconds - 60, now - std::chrono::seconds(30)), "issued_before_last_job");
  EXPECT_EQ(reason(seconds - 60, now - std::chrono::seconds(60)), std::nullopt) << "as old as the last one";
  EXPECT_EQ(reason("soon", now), std::nullopt) << "an issued value of another form";
  EXPECT_EQ(lv::staleJobReason(json{{"job", "J"}}, now), std::nullopt) << "no issued";
  for (const json& huge : {json("1" + std::string(400, '0')), json(1e20), json(1e300)})
    EXPECT_FALSE(lv::jobIssuedAt(huge)) << huge.dump();
}

// Two jobs two minutes apart on 2026-12-29, written in each unit a CMS may use, keep their order;
// the same day in microseconds once read as milliseconds and wrapped round to 2262 and 1677.
TEST(JobFreshness, EveryUnitOfIssuedKeepsTheOrderOfJobs) {
  lv::WallTime first = lv::utcTime(2026, 12, 29, 23, 59, 0);
  lv::WallTime second = first + std::chrono::minutes(2);
  auto count = [](lv::WallTime t, auto unit) {
    return static_cast<long long>(std::chrono::duration_cast<decltype(unit)>(t.time_since_epoch()).count());
  };
  struct Form {
    const char* unit;
    std::function<json(lv::WallTime)> issued;
  };
  std::vector<Form> forms = {
      {"seconds", [&](lv::WallTime t) { return json(count(t, std::chrono::seconds())); }},
      {"milliseconds", [&](lv::WallTime t) { return json(count(t, std::chrono::milliseconds())); }},
      {"microseconds", [&](lv::WallTime t) { return json(count(t, std::chrono::microseconds())); }},
      {"nanoseconds", [&](lv::WallTime t) { return json(count(t, std::chrono::nanoseconds())); }},
      {"microseconds as text", [&](lv::WallTime t) { return json(std::to_string(count(t, std::chrono::microseconds()))); }},
      {"nanoseconds as a real number", [&](lv::WallTime t) { return json(static_cast<double>(count(t, std::chrono::nanoseconds()))); }},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.unit);
    auto firstRead = lv::jobIssuedAt(form.issued(first));
    auto secondRead = lv::jobIssuedAt(form.issued(second));
    ASSERT_TRUE(firstRead && secondRead);
    EXPECT_LT(std::chrono::abs(*firstRead - first), std::chrono::microseconds(1));
    EXPECT_LT(std::chrono::abs(*secondRead - second), std::chrono::microseconds(1));
    EXPECT_EQ(lv::staleJobReason(json{{"issued", form.issued(second)}}, firstRead), std::nullopt);
    EXPECT_EQ(lv::staleJobReason(json{{"issued", form.issued(first)}}, secondRead), "issued_before_last_job");
    EXPECT_TRUE(lv::plausibleJobIssue(*secondRead));
  }
  // Seconds of the year 4000 are readable but no moment a CMS issues a job at.
  auto farAhead = lv::jobIssuedAt(json(64'060'588'800LL));
  ASSERT_TRUE(farAhead);
  EXPECT_FALSE(lv::plausibleJobIssue(*farAhead));
  EXPECT_FALSE(lv::plausibleJobIssue(lv::fromMillis(9'000'000'000'000'000LL))) << "held at the clock's end, not wrapped";
}

// Verified job commands against a recording `pkexec` on PATH: jobs in the form the CMS sends
// reach it whatever the device's clock says, and a job issued before the last accepted one of
// its kind never does.
TEST_F(ManagementTest, ReplayedJobCommandsNeverReachThePrivilegedHelpers) {
  start();
  useTestBridge();
  lvtest::FakePrograms fakes;
  // Each request the helper reads from its input becomes one line of this file.
  std::string requests = lv::joinPath(fakes.dir(), "requests");
  fakes.add("pkexec", "cat >>'" + requests + "'; echo >>'" + requests + "'; echo '{\"phase\":\"applied\",\"detail\":\"Connected\"}'");
  lv::ProcessRunner::setInstance(nullptr);
  LinuxOta::instance().updaterRunner = LinuxOta::_pkexecUpdater;
  LinuxNetwork::instance().helper = [](std::string request) { return LinuxNetwork::pkexecHelper(std::move(request)); };
  auto networkPhase = [](const std::string& id) {
    auto& n = LinuxNetwork::instance();
    return n.job && n.job->value("job", "") == id ? n.job->value("phase", "") : std::string();
  };

  // A Wi-Fi job as the CMS sends it: no "issued".
  job("linux_network_v1", json{{"job", "N0"}, {"op", "wifi_add"}, {"ssid", "Cafe"}, {"password", "pw"}});
  ASSERT_TRUE(settle([&] { return networkPhase("N0") == "applied"; }));
  // The device's clock is a week behind: a job issued a day ago lies six days ahead of it.
  job("linux_network_v1", json{{"job", "N1"}, {"op", "wifi_add"}, {"ssid", "Cafe"}, {"issued", issuedAgo(-6 * 24 * 3600)}});
  ASSERT_TRUE(settle([&] { return networkPhase("N1") == "applied"; }));
  // The same kind of command issued before the accepted one is a replay.
  job("linux_network_v1", json{{"job", "N2"}, {"op", "wifi_add"}, {"ssid", "Evil"}, {"issued", issuedAgo(600)}});
  ASSERT_TRUE(settle([&] { return !incidents("Network change request rejected: issued_before_last_job").empty(); }));
  EXPECT_EQ(LinuxNetwork::instance().job->value("job", ""), "N1");
  ASSERT_EQ(fakes.calls("pkexec").size(), 2u);
  EXPECT_EQ(fakes.calls("pkexec")[0][0], lv::joinPath(lv::Paths::get().packageLibDir, "network-helper"));
  std::vector<std::string> ssids;
  for (const auto& line : lv::splitText(lv::readFileText(requests).value_or(""), '\n'))
    if (!line.empty()) ssids.push_back(json::parse(line).value("ssid", ""));
  EXPECT_EQ(ssids, (std::vector<std::string>{"Cafe", "Cafe"}));

  // An update job a day old on that clock runs: each kind keeps its own last accepted time.
  job("linux_ota_v1", json{{"job", "U1"}, {"version", "2.0.0"}, {"sha256", std::string(64, 'a')}, {"issued", issuedAgo(-6 * 24 * 3600)}});
  ASSERT_TRUE(settle([&] { return LinuxOta::instance().job.has_value(); }));
  EXPECT_EQ(LinuxOta::instance().job->value("job", ""), "U1");
  job("linux_ota_v1", json{{"job", "U0"}, {"version", "1.9.0"}, {"sha256", std::string(64, 'b')}, {"issued", issuedAgo(3600)}});
  ASSERT_TRUE(settle([&] { return !incidents("Player update request rejected: issued_before_last_job").empty(); }));
  EXPECT_EQ(LinuxOta::instance().job->value("job", ""), "U1");
  lv::ProcessRunner::setInstance(&runner);
}

// Wi-Fi jobs dated in microseconds two minutes apart both run, and a job dated absurdly far ahead
// runs without becoming the last accepted one: a later job of today still runs. A last accepted time
// far ahead, as earlier players kept it, holds nothing back.
TEST_F(ManagementTest, JobsDatedInAnyUnitRunInOrderAndNoneFarAheadBlocksTheNext) {
  lv::Preferences::instance().setString("linux_network_last_issued", "9000000000000");
  start();
  useTestBridge();
  auto micros = [](long long secondsAgo) { return issuedAgo(secondsAgo) * 1'000'000LL; };
  auto phase = [](const std::string& id) {
    auto& n = LinuxNetwork::instance();
    return n.job && n.job->value("job", "") == id ? n.job->value("phase", "") : std::string();
  };
  auto wifi = [&](const std::string& id, const json& issued) {
    job("linux_network_v1", json{{"job", id}, {"op", "wifi_add"}, {"ssid", "Cafe"}, {"issued", issued}});
  };
  wifi("N1", micros(180));
  ASSERT_TRUE(settle([&] { return phase("N1") == "applied"; }));
  wifi("N2", micros(60));
  ASSERT_TRUE(settle([&] { return phase("N2") == "applied"; }));
  wifi("N3", 64'060'588'800LL);  // seconds of the year 4000
  ASSERT_TRUE(settle([&] { return phase("N3") == "applied"; }));
  wifi("N4", micros(0));
  ASSERT_TRUE(settle([&] { return phase("N4") == "applied"; }));
  wifi("N5", micros(120));
  ASSERT_TRUE(settle([&] { return !incidents("Network change request rejected: issued_before_last_job").empty(); }));
  EXPECT_EQ(LinuxNetwork::instance().job->value("job", ""), "N4");
  EXPECT_EQ(helperRequests.size(), 4u);
}

}  // namespace

namespace {

// The device record's fall-backs when facts are missing: the machine id stands in for the MAC
// address and the other way round, and the host name (else "Linux") for a model that neither
// the device tree nor the firmware names.
TEST_F(ManagementTest, MissingFactsFallBackToTheOtherIdentities) {
  start();
  lv::Paths paths = lv::Paths::get();
  paths.sysDir = home->path("sys");
  paths.procDir = home->path("proc");
  lv::Paths::set(paths);
  const std::string dmi = paths.sysDir + "/class/dmi/id";
  lv::makeDirs(dmi);
  const struct {
    json facts;
    const char* vendor;
    const char* product;
    const char* mac;
    const char* deviceId;
    const char* manufacturer;
    const char* model;
  } cases[] = {
      {{{"MachineId", "m-1"}, {"MacAddress", ""}, {"DeviceName", "kiosk-7"}}, "To Be Filled By O.E.M.",
       "System Product Name", "m-1", "m-1", "", "kiosk-7"},
      {{{"MachineId", ""}, {"MacAddress", "aa:bb:cc:00:11:22"}, {"DeviceName", "kiosk-7"}}, "", "", "aa:bb:cc:00:11:22",
       "aa:bb:cc:00:11:22", "", "kiosk-7"},
      {{{"MachineId", "m-1"}, {"MacAddress", "aa:bb:cc:00:11:22"}}, "default string", "", "aa:bb:cc:00:11:22", "m-1", "",
       "Linux"},
      {{{"MachineId", "m-1"}, {"DeviceName", "kiosk-7"}}, "LENOVO", "ThinkCentre M70q", "m-1", "m-1", "LENOVO",
       "ThinkCentre M70q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.facts.dump());
    ASSERT_TRUE(lv::writeFileAtomic(dmi + "/sys_vendor", std::string(c.vendor) + "\n"));
    ASSERT_TRUE(lv::writeFileAtomic(dmi + "/product_name", std::string(c.product) + "\n"));
    model->_applyLinuxSystemInfo(lv::ordered_json(c.facts));
    const auto& record = model->deviceInfo;
    EXPECT_EQ(record["mac_address"]["macAddress"][0]["mac"], c.mac);
    EXPECT_EQ(record["mac_address"]["macAddress"][0]["interface"], "wlan0");
    EXPECT_EQ(record["hardware_details"]["device_id"], c.deviceId);
    EXPECT_EQ(record["hardware_details"]["manufacturer"], c.manufacturer);
    EXPECT_EQ(record["hardware_details"]["brand"], c.manufacturer);
    EXPECT_EQ(record["hardware_details"]["model"], c.model);
  }
  letNetworkRun();
  lv::Paths::reset();
}

// "player_state" goes out once for each new pair of coordinates, however many location runs
// follow; a pair that met a disconnected broker is sent by a run after the reconnection.
TEST_F(ManagementTest, ThePlayerStateGoesOutOncePerPairAndAgainAfterADisconnect) {
  start();
  ASSERT_TRUE(cms().pairing().setSettings(code, json{{"latitude", 48.1}, {"longitude", 2.3}}));
  const Millis tenMinutes(600000);
  advanceQuietly(tenMinutes);
  ASSERT_TRUE(settle([&] { return !published("player_state").empty(); }));
  advanceQuietly(tenMinutes * 2);
  letNetworkRun(500);
  ASSERT_EQ(published("player_state").size(), 1u);
  EXPECT_EQ(published("player_state")[0].json(),
            json::parse(R"({"action":"player_state","sender":"linux","latitude":48.1,"longitude":2.3})"));

  env->stack().broker().stop();
  ASSERT_TRUE(settle([&] { return !service->isConnected(); }));
  ASSERT_TRUE(cms().pairing().setSettings(code, json{{"latitude", 50.5}, {"longitude", 4.25}}));
  advanceQuietly(tenMinutes);
  ASSERT_EQ(model->deviceInfo["latitude"], 50.5);
  EXPECT_EQ(model->lastStateLatitude, 48.1) << "a pair that was not sent counts as sent";

  env->stack().broker().restart();
  ASSERT_TRUE(settle([&] { return mqtt().ready(); }));
  for (int i = 0; i < 20 && !service->isConnected(); ++i) {
    advance(Millis(30000), Millis(5000));
    settle([&] { return service->isConnected() && !model->mqttConnecting(); }, 3000);
  }
  ASSERT_TRUE(service->isConnected());
  advanceQuietly(tenMinutes);
  ASSERT_TRUE(settle([&] { return published("player_state").size() == 2; }));
  EXPECT_EQ(published("player_state")[1].json()["latitude"], 50.5);
  EXPECT_EQ(published("player_state")[1].json()["longitude"], 4.25);
  advanceQuietly(tenMinutes);
  letNetworkRun(500);
  EXPECT_EQ(published("player_state").size(), 2u);
}

}  // namespace

namespace {

// A player that the CMS has not paired still ticks, but signs no report, runs no managed
// update and replays neither held content nor held triggers.
TEST_F(ManagementTest, AnUnpairedTickSkipsThePairedSteps) {
  const json held = {{"action", "publish_campaign"}, {"sync_id", "held-2"}, {"data", {{"playerCampaigns", json::array()}}}};
  const json triggers = {{"action", "create_interactivity"}, {"sync_id", "trig-2"}, {"data", json::array()}};
  lv::Preferences::instance().setString("linux_deferred_content", held.dump());
  lv::Preferences::instance().setString("linux_pending_triggers", triggers.dump());
  lv::LinuxConfiguration::instance().values["apply_app_updates"] = true;
  code = "UNP001";
  cms().pairing().addDevice(kMachineId, code, false);
  service = std::make_unique<lv::MqttClientService>();
  model = std::make_unique<lv::MqttViewModel>(*service);
  ASSERT_TRUE(settle([&] { return model->state == lv::MqttState::pairedScreen; })) << "the pairing screen never came";
  TestBridge& bridge = useTestBridge();
  const size_t lookups = runner.callsOf("ip").size();

  for (int i = 0; i < 3; ++i) nextTick();
  letNetworkRun(300);
  EXPECT_GE(runner.callsOf("ip").size(), lookups + 3) << "the ticks did not run";
  EXPECT_TRUE(bridge.signedReports.empty());
  EXPECT_TRUE(updaterCalls.empty());
  ASSERT_TRUE(model->deferredContent.has_value());
  EXPECT_EQ((*model->deferredContent)["sync_id"], "held-2");
  EXPECT_TRUE(model->pendingTriggers.has_value());
  EXPECT_TRUE(lv::Preferences::instance().containsKey("linux_deferred_content"));
  EXPECT_TRUE(lv::Preferences::instance().containsKey("linux_pending_triggers"));
  EXPECT_TRUE(published("content_synced").empty());
}

}  // namespace
