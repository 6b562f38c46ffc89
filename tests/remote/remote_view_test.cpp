// The remote-view bridge against a real adapter process speaking the line protocol.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "core/paths.hpp"
#include "services/linux_remote_view.hpp"
#include "support/temp_home.hpp"
#include "utils/debug_log.hpp"

using namespace std::chrono_literals;

namespace lvtest {
namespace {

// The adapter is a real program: on a busy machine it takes its time to start and answer. Every
// wait for it ends as soon as what it waits for has happened.
constexpr int kAdapterLimitMs = 30000;

struct Published {
  std::string topic, text;
  bool retained;
};

class RemoteView : public ::testing::Test {
 protected:
  void SetUp() override {
    lv::Paths p = lv::Paths::get();
    p.executableDir = home.path("bin");
    lv::Paths::set(p);
    bridge.isEnabled = [this] { return enabled; };
    bridge.publish = [this](const std::string& t, const std::string& x, bool r) { published.push_back({t, x, r}); };
    bridge.onLog = [this](const std::string& m, const std::string& l) {
      logs.push_back(l + ": " + m);
      return lv::readyFuture();
    };
    bridge.back = [this] { ++backs; return true; };
  }
  void TearDown() override { bridge.close(); }
  void installAgent(const std::string& folder = "bin") {
    std::string kiosk = lv::joinPath(folder[0] == '/' ? folder : home.path(folder), "kiosk");
    lv::makeDirs(kiosk);
    std::ifstream in(sourceDir() + "/tests/remote/fake_agent.py");
    std::ofstream out(kiosk + "/remote_view_agent.py");
    out << in.rdbuf();
  }
  void say(const std::string& line) {
    std::ofstream(home.path("bin/kiosk/agent.say"), std::ios::app) << line << "\n";
  }
  // The lines the adapter has read whole: it records what it reads a piece at a time, so the last
  // line of a long command may still be half written.
  std::vector<nlohmann::json> received() {
    std::vector<nlohmann::json> out;
    std::ifstream in(home.path("bin/kiosk/agent.log"));
    for (std::string line; std::getline(in, line);)
      if (!in.eof()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  bool receivedLine(const nlohmann::json& line) {
    return runLoopUntil([&] {
      for (const auto& r : received())
        if (r == line) return true;
      return false;
    }, kAdapterLimitMs);
  }
  void startReady(const std::string& code, const std::string& key = "K1") {
    installAgent();
    waitFor(bridge.start(code));
    ASSERT_TRUE(bridge.adapterRunning());
    say(R"({"ready": true, "device_key": ")" + key + "\"}");
    ASSERT_TRUE(runLoopUntil([&] { return bridge.deviceKey().has_value(); }, kAdapterLimitMs));
  }

  TempHome home;
  VirtualTime time;
  lv::LinuxRemoteView bridge;
  bool enabled = true;
  std::vector<Published> published;
  std::vector<std::string> logs;
  int backs = 0;
};

TEST_F(RemoteView, AMissingAdapterIsReportedAtMostOncePer30Seconds) {
  waitFor(bridge.start("C1"));
  waitFor(bridge.start("C1"));
  EXPECT_EQ(logs, std::vector<std::string>{"warning: Secure remote-view adapter missing from running bundle"});
  time.advance(30s);
  waitFor(bridge.start("C1"));
  EXPECT_EQ(logs.size(), 2u);
  EXPECT_EQ(bridge.signOta("x").state()->value->rejection, "adapter_unavailable");
}

TEST_F(RemoteView, TheReadyAdapterIsAnnouncedAndHearsTheEnableReport) {
  startReady("C2");
  ASSERT_TRUE(receivedLine({{"enabled", true}}));
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].topic, "C2/remote/v2/hello");
  EXPECT_EQ(published[0].text, R"({"action":"remote_hello","sender":"linux","protocol":2,"device_key":"K1"})");
  EXPECT_TRUE(published[0].retained);
  std::ifstream args(home.path("bin/kiosk/agent.args"));
  std::string line;
  std::getline(args, line);
  EXPECT_EQ(line, home.path("bin/kiosk/remote_view_agent.py") + " C2");
  waitFor(bridge.start("C2"));  // already running: announced again
  EXPECT_EQ(published.size(), 2u);
}

TEST_F(RemoteView, RequestsAreMatchedByNumberAndEndInRejectionsOrTimeOuts) {
  startReady("C3");
  auto sign = bridge.signOta("report");
  auto verify = bridge.verifyOta({{"data", "d"}, {"signature", "s"}, {"action", "linux_ota_v1"}});
  auto network = bridge.verifyNetwork({{"data", "n"}, {"signature", "t"}});
  ASSERT_TRUE(receivedLine({{"ota_sign", "report"}, {"id", 1}}));
  ASSERT_TRUE(receivedLine({{"ota_command", {{"data", "d"}, {"signature", "s"}}}, {"id", 2}}));
  ASSERT_TRUE(receivedLine({{"network_command", {{"data", "n"}, {"signature", "t"}}}, {"id", 3}}));
  say(R"({"id": 3, "network_verified": {"job": 7}})");
  say(R"({"id": 2.0, "ota_rejected": "bad"})");  // not an integer id: ignored
  say(R"({"id": 9, "ota_rejected": "bad"})");    // names no request
  say(R"({"id": 1, "ota_signed": "x"})");       // not an object: ignored
  say(R"({"id": 2, "ota_rejected": null})");
  ASSERT_TRUE(runLoopUntil([&] { return network.isDone() && verify.isDone(); }, kAdapterLimitMs));
  EXPECT_EQ(network.state()->value->payload, nlohmann::json({{"job", 7}}));
  EXPECT_EQ(verify.state()->value->rejection, "rejected");
  pumpLoop(200);
  EXPECT_FALSE(sign.isDone());
  time.advance(5s);
  ASSERT_TRUE(sign.isDone());
  EXPECT_EQ(sign.state()->value->rejection, "adapter_timeout");
}

TEST_F(RemoteView, CommandsAndPayloadsPassOnlyWhileEnabled) {
  startReady("C4");
  bridge.receive("C4/remote/v2/command", R"({"op":"tap"})", false);
  ASSERT_TRUE(receivedLine({{"envelope", {{"op", "tap"}}}, {"retained", false}}));
  bridge.receive("C4/remote/v2/command", R"({"op":"kept"})", true);
  bridge.receive("OTHER/remote/v2/command", R"({"op":"other"})", false);
  bridge.receive("C4/remote/v2/command", "{\"op\":\"" + std::string(20001 - 9, 'x') + "\"}", false);
  say(R"({"topic": "frame", "payload": {"f": 1}})");
  say(R"({"topic": "events", "payload": {"e": 2}})");
  say(R"({"topic": "other", "payload": {"o": 3}})");
  say(R"({"navigate": "back"})");
  ASSERT_TRUE(runLoopUntil([&] { return published.size() >= 3 && backs == 1; }, kAdapterLimitMs));
  EXPECT_EQ(published[1].topic, "C4/remote");
  EXPECT_EQ(published[1].text, R"({"f":1})");
  EXPECT_EQ(published[2].topic, "C4/remote/v2/events");
  enabled = false;
  bridge.receive("C4/remote/v2/command", R"({"op":"off"})", false);
  say(R"({"topic": "frame", "payload": {"f": 4}})");
  say(R"({"navigate": "back"})");
  say(R"({"probe": 1})");
  pumpLoop(400);
  EXPECT_EQ(published.size(), 3u);
  EXPECT_EQ(backs, 1);
  for (const auto& r : received()) EXPECT_FALSE(r.contains("envelope") && r["envelope"] != nlohmann::json({{"op", "tap"}}));
  time.advance(2s);  // the heartbeat
  ASSERT_TRUE(receivedLine({{"enabled", false}}));
}

// The 20,000 are counted as the CMS counts its texts: "é" is one, a character outside the basic
// plane two; the bytes of UTF-8 do not count.
TEST_F(RemoteView, ACommandsLengthIsCountedInCharactersNotBytes) {
  startReady("C4");
  auto repeated = [](const std::string& piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string frame = "{\"op\":\"\"}";  // 9 characters around the value
  std::string wide = repeated("\xc3\xa9", 20000 - frame.size());  // 2 bytes each
  bridge.receive("C4/remote/v2/command", "{\"op\":\"" + wide + "\"}", false);
  std::string pairs = repeated("\xf0\x9f\x98\x80", 10000 - 4);  // 2 characters each: 19,992 + 9
  bridge.receive("C4/remote/v2/command", "{\"op\":\"" + pairs + "\"}", false);
  bridge.receive("C4/remote/v2/command", R"({"op":"after"})", false);
  ASSERT_TRUE(receivedLine({{"envelope", {{"op", "after"}}}, {"retained", false}}));
  std::vector<std::string> ops;
  for (const auto& r : received())
    if (r.contains("envelope")) ops.push_back(r["envelope"]["op"]);
  EXPECT_EQ(ops, (std::vector<std::string>{wide, "after"}));
}

TEST_F(RemoteView, AnExitedAdapterIsReportedAndRestartedAfter30Seconds) {
  startReady("C5");
  say("EXIT");
  ASSERT_TRUE(runLoopUntil([&] { return !bridge.adapterRunning(); }, kAdapterLimitMs));
  EXPECT_EQ(logs, std::vector<std::string>{"warning: Secure remote-view adapter stopped; reconnect will retry"});
  EXPECT_FALSE(bridge.deviceKey());
  waitFor(bridge.start("C5"));
  EXPECT_FALSE(bridge.adapterRunning());
  time.advance(30s);
  waitFor(bridge.start("C5"));
  EXPECT_TRUE(bridge.adapterRunning());
}

TEST_F(RemoteView, AReadyLineWithoutATextKeyIsIgnored) {
  installAgent();
  waitFor(bridge.start("C6"));
  say(R"({"ready": true, "device_key": 5})");
  pumpLoop(300);
  EXPECT_FALSE(bridge.deviceKey());
  EXPECT_EQ(bridge.signOta("x").state()->value->rejection, "adapter_unavailable");
}

TEST_F(RemoteView, HostileCommandsAreRefusedOnceEachAndLaterOnesPass) {
  startReady("C5");
  const std::string hostile[] = {
      std::string(9000, '[') + std::string(9000, ']'),
      "{\"op\":" + std::string(300, '[') + std::string(300, ']') + "}",
      R"({"op":"tap","x":1e400})",
      "{\"op\":\"\xc0\xaf\"}",
  };
  for (const std::string& text : hostile) bridge.receive("C5/remote/v2/command", text, false);
  bridge.receive("C5/remote/v2/command", R"({"op":"tap","after":true})", false);
  ASSERT_TRUE(receivedLine({{"envelope", {{"op", "tap"}, {"after", true}}}, {"retained", false}}));
  for (const auto& r : received()) EXPECT_FALSE(r.contains("envelope") && r["envelope"].value("op", "") != "tap");
  waitFor(lv::debugLog("test", "end"));
  std::ifstream in(lv::debugLogPath());
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t refusals = 0;
  for (size_t at = log.find("remote command refused"); at != std::string::npos;
       at = log.find("remote command refused", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 4u) << log;
}

}  // namespace
}  // namespace lvtest

namespace lvtest {
namespace {

// The adapter verifies every update and network command: only the package's own copy may run.
TEST_F(RemoteView, OnlyThePackagesAdapterRunsNeverOnePlantedInTheWorkingFolder) {
  std::string work = home.path("work");
  installAgent(work + "/linux/packaging");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(work.c_str()), 0);
  waitFor(bridge.start("C9"));
  bool planted = bridge.adapterRunning();
  // The package's library folder is the other place it is looked for.
  installAgent(lv::Paths::get().packageLibDir);
  time.advance(30s);
  waitFor(bridge.start("C9"));
  bool packaged = bridge.adapterRunning();
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_FALSE(planted);
  EXPECT_EQ(logs, std::vector<std::string>{"warning: Secure remote-view adapter missing from running bundle"});
  EXPECT_FALSE(lv::fileExists(work + "/linux/packaging/kiosk/agent.args")) << "the planted script never ran";
  EXPECT_TRUE(packaged);
  ASSERT_TRUE(runLoopUntil([&] { return lv::fileExists(lv::Paths::get().packageLibDir + "/kiosk/agent.args"); }, kAdapterLimitMs));
}

TEST_F(RemoteView, APlayerCodeThatReadsAsAnOptionNeverReachesTheAdapter) {
  installAgent();
  waitFor(bridge.start("--help"));
  EXPECT_FALSE(bridge.adapterRunning());
  EXPECT_EQ(logs, std::vector<std::string>{"warning: Secure remote-view adapter unavailable"});
  time.advance(30s);
  waitFor(bridge.start("C3"));
  EXPECT_TRUE(bridge.adapterRunning());
}

}  // namespace
}  // namespace lvtest
