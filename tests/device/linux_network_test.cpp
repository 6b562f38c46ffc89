// The network status measurement and the Wi-Fi change jobs, with the system tools and the
// network helper answered by tables (nothing of the machine's network is read or changed).
#include <gtest/gtest.h>

#include <map>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/linux_network.hpp"
#include "support/temp_home.hpp"

namespace {

using lv::LinuxNetwork;
using lv::ordered_json;
using nlohmann::json;

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LinuxNetwork::resetForTests();
    network().command = [this](std::string program, std::vector<std::string> arguments) { return answer(program, arguments); };
    network().helper = [this](std::string request) { return runHelper(request); };
    network().inNetworkGroup = [this]() { return inGroup(); };
    network().clock = [this] { return now; };
    network().onChanged = [this] { ++changes; };
    network().onLog = [this](const std::string& message, const std::string& level) {
      logs.emplace_back(message, level);
      return lv::readyFuture();
    };
    lv::makeDirs(lv::parentDir(network().helperPath));
    ASSERT_TRUE(lv::writeFileAtomic(network().helperPath, "#!/bin/sh\n"));
    tools["nmcli -t -f RUNNING general"] = "running";
    tools["nmcli -t -f DEVICE,TYPE,STATE device"] = "eth0:ethernet:connected\nwlan0:wifi:connected\nlo:loopback:unmanaged";
    tools["nmcli -t -f GENERAL.HWADDR,IP4.ADDRESS,CAPABILITIES.SPEED device show eth0"] =
        "GENERAL.HWADDR:AA\\:BB\\:CC\\:DD\\:EE\\:FF\nIP4.ADDRESS[1]:192.168.1.20/24\nIP4.ADDRESS[2]:10.0.0.2/8\n"
        "CAPABILITIES.SPEED:1000 Mb/s";
    tools["nmcli -t -f GENERAL.HWADDR,IP4.ADDRESS,CAPABILITIES.SPEED device show wlan0"] =
        "GENERAL.HWADDR:11\\:22\\:33\\:44\\:55\\:66\nIP4.ADDRESS[1]:192.168.2.30/24\nCAPABILITIES.SPEED:unknown";
    tools["nmcli -t -f IN-USE,SSID,SIGNAL device wifi list ifname wlan0 --rescan no"] = " :Other:80\n*:Cafe\\:Net:57";
    tools["ip -j route get 1.1.1.1"] = R"([{"dst":"1.1.1.1","gateway":"192.168.2.1","dev":"wlan0","prefsrc":"192.168.2.31"}])";
    tools["nmcli -t -f UUID,TYPE,ACTIVE connection show"] =
        "u1:802-11-wireless:yes\nu2:802-11-wireless:no\nu3:802-11-wireless:no\nu4:802-11-wireless:no\nu5:802-3-ethernet:yes\n"
        "u6:802-11-wireless:no";
    const std::string show =
        "nmcli -t -f 802-11-wireless.ssid,802-11-wireless.mode,802-11-wireless.hidden,802-11-wireless-security.key-mgmt "
        "connection show ";
    tools[show + "u1"] = "802-11-wireless.ssid:Cafe:Net\n802-11-wireless.mode:infrastructure\n802-11-wireless.hidden:no\n"
                         "802-11-wireless-security.key-mgmt:wpa-psk";
    tools[show + "u2"] = "802-11-wireless.ssid:Setup\n802-11-wireless.mode:ap\n802-11-wireless-security.key-mgmt:wpa-psk";
    tools[show + "u3"] = "802-11-wireless.ssid:\n802-11-wireless.mode:infrastructure";
    tools[show + "u4"] = "802-11-wireless.ssid:" + std::string(33, 'x') + "\n802-11-wireless.mode:infrastructure";
    tools[show + "u6"] = "802-11-wireless.ssid:Office\n802-11-wireless.hidden:yes\n802-11-wireless-security.key-mgmt:wpa-eap";
  }
  void TearDown() override { LinuxNetwork::resetForTests(); }

  LinuxNetwork& network() { return LinuxNetwork::instance(); }

  lv::Task<std::string> answer(std::string program, std::vector<std::string> arguments) {
    std::string key = program;
    for (const auto& a : arguments) key += " " + a;
    toolCalls.push_back(key);
    auto it = tools.find(key);
    co_return it == tools.end() ? std::string() : it->second;
  }
  lv::Task<LinuxNetwork::HelperResult> runHelper(std::string request) {
    helperRequests.push_back(request);
    if (helperGate) co_await *helperGate;
    if (helperFails) throw std::runtime_error("pkexec: not allowed");
    co_return helperResult;
  }
  lv::Task<bool> inGroup() { co_return member; }

  ordered_json status(bool force = true) { return lvtest::runTask(network().status(force)); }
  void run(const json& request) { lvtest::runTask(network().run(request)); }
  std::string jobFileText() { return lv::readFileText(network().jobFile()).value_or(""); }

  lvtest::TempHome home;
  std::map<std::string, std::string> tools;
  std::vector<std::string> toolCalls;
  std::vector<std::string> helperRequests;
  LinuxNetwork::HelperResult helperResult{0, R"({"phase":"applied","detail":"Connected"})", ""};
  bool helperFails = false;
  std::optional<lv::Future<void>> helperGate;
  bool member = true;
  lv::WallTime now = lv::WallTime(std::chrono::seconds(1'800'000'000));
  int changes = 0;
  std::vector<std::pair<std::string, std::string>> logs;
};

TEST(NetworkTerse, FieldsUnescapeAndPropertiesKeepTheFirstIndexedLine) {
  EXPECT_EQ(LinuxNetwork::fields("AA\\:BB:x\\\\y:"), (std::vector<std::string>{"AA:BB", "x\\y", ""}));
  auto props = LinuxNetwork::properties("IP4.ADDRESS[1]:1.2.3.4/24\nIP4.ADDRESS[2]:5.6.7.8/8\n:skipped\nno colon\nK:a\\:b:c");
  EXPECT_EQ(props["IP4.ADDRESS"], "1.2.3.4/24");
  EXPECT_EQ(props["K"], "a:b:c");
  EXPECT_EQ(props.size(), 2u);
}

TEST_F(NetworkTest, MeasuresInterfacesPrimaryAndSavedNetworksFromNetworkManager) {
  ordered_json s = status();
  EXPECT_EQ(s["supported"], true);
  EXPECT_EQ(s["wifi_hardware"], true);
  ASSERT_EQ(s["interfaces"].size(), 2u);
  EXPECT_EQ(s["interfaces"][0].dump(),
            R"({"name":"eth0","type":"ethernet","state":"connected","mac":"aa:bb:cc:dd:ee:ff","ip":"192.168.1.20","ssid":"","signal":null,"speed_mbps":1000})");
  EXPECT_EQ(s["interfaces"][1]["ssid"], "Cafe:Net");
  EXPECT_EQ(s["interfaces"][1]["signal"], 57);
  EXPECT_EQ(s["interfaces"][1]["speed_mbps"], nullptr);
  EXPECT_EQ(s["primary"].dump(),
            R"({"type":"wifi","interface":"wlan0","ip":"192.168.2.31","gateway":"192.168.2.1","ssid":"Cafe:Net","signal":57})");
  // access point, empty and 33-byte SSIDs are left out
  EXPECT_EQ(s["saved"].dump(),
            R"([{"ssid":"Cafe:Net","active":true,"security":"wpa","hidden":false},{"ssid":"Office","active":false,"security":"enterprise","hidden":true}])");
}

TEST_F(NetworkTest, WithoutNetworkManagerInterfacesComeFromIpAndNothingIsSupported) {
  tools.erase("nmcli -t -f RUNNING general");
  tools["ip -j address show"] =
      R"([{"ifname":"lo","link_type":"loopback"},{"ifname":"enp1s0","link_type":"ether","operstate":"UP","address":"52:54:00:12:34:56",)"
      R"("addr_info":[{"family":"inet6","local":"fe80::1"},{"family":"inet","local":"10.1.2.3"}]},)"
      R"({"ifname":"wlp2s0","link_type":"ether","operstate":"DOWN"}])";
  lv::makeDirs(lv::joinPath(lv::Paths::get().sysDir, "class/net/wlp2s0/wireless"));
  tools["ip -j route get 1.1.1.1"] = R"([{"dev":"enp1s0","gateway":"10.1.2.1"}])";
  ordered_json s = status();
  EXPECT_EQ(s["supported"], false);
  EXPECT_EQ(s["saved"].dump(), "[]");
  ASSERT_EQ(s["interfaces"].size(), 2u);
  EXPECT_EQ(s["interfaces"][0]["ip"], "10.1.2.3");
  EXPECT_EQ(s["interfaces"][0]["state"], "connected");
  EXPECT_EQ(s["primary"]["ip"], "10.1.2.3");
  EXPECT_EQ(s["primary"]["type"], "ethernet");
}

TEST_F(NetworkTest, StatusIsCachedForSixtySecondsUnlessForced) {
  status();
  size_t calls = toolCalls.size();
  now += std::chrono::seconds(59);
  status(false);
  EXPECT_EQ(toolCalls.size(), calls);
  now += std::chrono::seconds(1);
  status(false);
  EXPECT_GT(toolCalls.size(), calls);
}

TEST_F(NetworkTest, FingerprintKeepsSignalsWithinABandOfTen) {
  ordered_json report = lvtest::runTask(network().report("P1"));
  auto withSignal = [&](int signal) {
    ordered_json copy = report;
    copy["primary"]["signal"] = signal;
    copy["interfaces"][1]["signal"] = signal;
    return LinuxNetwork::fingerprint(copy);
  };
  EXPECT_EQ(withSignal(51), withSignal(57));
  EXPECT_NE(withSignal(57), withSignal(49));
  EXPECT_EQ(report["protocol"], "linux_network_v1");
  EXPECT_EQ(report["player"], "P1");
  EXPECT_EQ(report["job"], "");
}

TEST_F(NetworkTest, AcceptedJobRunsTheHelperWithThePasswordOnlyOnItsInput) {
  run(json{{"job", std::string(64, 'j')}, {"op", "wifi_add"}, {"ssid", "Cafe"}, {"password", "s3cret!"}, {"connect", true}});
  ASSERT_EQ(helperRequests.size(), 1u);
  EXPECT_EQ(helperRequests[0], R"({"job":")" + std::string(64, 'j') +
                                   R"(","op":"wifi_add","ssid":"Cafe","password":"s3cret!","hidden":false,"connect":true})");
  EXPECT_EQ(network().job->value("phase", ""), "applied");
  EXPECT_EQ(network().job->value("detail", ""), "Connected");
  EXPECT_FALSE(lv::contains(jobFileText(), "s3cret"));
  for (const auto& [message, level] : logs) EXPECT_FALSE(lv::contains(message, "s3cret"));
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], std::make_pair(std::string("Network change requested from the CMS: wifi_add \"Cafe\""), std::string("info")));
  EXPECT_EQ(logs[1], std::make_pair(std::string("Network change applied: Connected"), std::string("info")));
  EXPECT_EQ(changes, 2);  // applying, applied
  EXPECT_FALSE(network().busy);
}

TEST_F(NetworkTest, OversizedOrRepeatedJobIdsDoNothing) {
  run(json{{"job", std::string(65, 'j')}, {"op", "wifi_add"}});
  EXPECT_TRUE(helperRequests.empty());
  EXPECT_TRUE(logs.empty());
  EXPECT_FALSE(network().job);
  helperResult = {1, "", "nope"};
  run(json{{"job", "j1"}, {"op", "wifi_add"}});
  run(json{{"job", "j1"}, {"op", "wifi_add"}});
  EXPECT_EQ(helperRequests.size(), 1u);
  EXPECT_EQ(network().job->value("phase", ""), "failed");
}

// The operations are settled between the CMS and the helper: any text passes through unchanged,
// except one the helper (which runs as root) could read as an option. A refused job is recorded
// as failed with its reason, so the CMS learns its fate.
TEST_F(NetworkTest, AnyOperationTextReachesTheHelperButNoOptionAndRefusedJobsAreRecorded) {
  const std::string noOperation = "The change names no operation";
  const std::string anOption = "The operation could be read as an option";
  struct Case {
    const char* what;
    json op;
    std::string refusal;  // empty: reaches the helper
  } cases[] = {
      {"the player's own", "wifi_add", ""},
      {"one settled between a CMS and the helper", "wifi_forget2", ""},
      {"with a hyphen", "wifi-forget", ""},
      {"upper case", "WIFI_ADD", ""},
      {"a leading digit", "1wifi", ""},
      {"a long one", std::string(300, 'w'), ""},
      {"in another script", "r\u00e9seau", ""},
      {"an option", "--reboot", anOption},
      {"a short option", "-x", anOption},
      {"with a space", "wifi_add --reboot", anOption},
      {"with a tab", "wifi_add\t--reboot", anOption},
      {"with a line break", "wifi_add\n--reboot", anOption},
      {"with a no-break space", "wifi_add\u00a0--reboot", anOption},
      {"with a line separator", "wifi_add\u2028--reboot", anOption},
      {"with a nul", std::string("wifi_add\0--reboot", 17), anOption},
      {"an object", json{{"op", "wifi_add"}}, noOperation},
      {"a list", json::array({"wifi_add"}), noOperation},
      {"a number", 5, noOperation},
      {"none", nullptr, noOperation},
      {"empty", "", noOperation},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    helperRequests.clear();
    logs.clear();
    const int changesBefore = changes;
    const std::string id = "op" + std::to_string(n++);
    json request = {{"job", id}, {"ssid", "Cafe"}, {"password", "secret-pass"}};
    if (!c.op.is_null()) request["op"] = c.op;
    run(request);
    if (c.refusal.empty()) {
      ASSERT_EQ(helperRequests.size(), 1u);
      EXPECT_EQ(json::parse(helperRequests[0])["op"], c.op);
      EXPECT_EQ(network().job->value("op", ordered_json()), ordered_json::parse(c.op.dump()));
      continue;
    }
    EXPECT_TRUE(helperRequests.empty());
    ASSERT_TRUE(network().job);
    ordered_json expected = {{"job", id}, {"op", ordered_json::parse(c.op.dump())}, {"ssid", "Cafe"},
                             {"phase", "failed"}, {"detail", c.refusal}};
    EXPECT_EQ(*network().job, expected);
    EXPECT_EQ(ordered_json::parse(jobFileText()), expected);
    EXPECT_FALSE(lv::contains(jobFileText(), "secret-pass"));
    EXPECT_GT(changes, changesBefore) << "the report was not renewed";
    EXPECT_EQ(logs, (std::vector<std::pair<std::string, std::string>>{
                        {"Network change refused: " + c.refusal, "warning"}}));
    // Refused once is refused for good: the same job is not tried again.
    run(request);
    EXPECT_TRUE(helperRequests.empty());
  }
}

TEST_F(NetworkTest, UserOutsideTheNetworkGroupFailsAtOnceWithoutTheHelper) {
  member = false;
  run(json{{"job", "j1"}, {"op", "wifi_add"}, {"ssid", "Cafe"}});
  EXPECT_TRUE(helperRequests.empty());
  EXPECT_EQ(network().job->value("phase", ""), "failed");
  EXPECT_EQ(network().job->value("detail", ""), "Wi-Fi management is not enabled on this device");
  EXPECT_TRUE(logs.empty());
}

TEST_F(NetworkTest, HelperAnswersDecideThePhase) {
  struct Case {
    LinuxNetwork::HelperResult result;
    bool fails;
    std::string phase;
    std::string detail;
  };
  const std::string longDetail(300, 'd');
  std::vector<Case> cases = {
      {{0, "progress", "helper said no"}, false, "failed", "helper said no"},
      {{0, "", ""}, false, "failed", "The network change did not complete"},
      {{0, "{\"phase\":\"failed\",\"detail\":\"first\"}\nnoise\n{\"phase\":\"applied\",\"detail\":\"last\"}", ""}, false, "applied", "last"},
      {{1, R"({"phase":"applied"})", ""}, false, "failed", "The network change did not complete"},
      {{0, R"({"phase":"applied","detail":")" + longDetail + "\"}", ""}, false, "applied", std::string(200, 'd')},
      {{0, "{not json", ""}, false, "failed", ""},
      {{0, "", ""}, true, "failed", "pkexec: not allowed"},
  };
  int n = 0;
  for (const Case& c : cases) {
    helperResult = c.result;
    helperFails = c.fails;
    run(json{{"job", "case" + std::to_string(n++)}, {"op", "wifi_add"}});
    EXPECT_EQ(network().job->value("phase", ""), c.phase) << n;
    if (!c.detail.empty()) {
      EXPECT_EQ(network().job->value("detail", ""), c.detail) << n;
    }
    EXPECT_FALSE(network().busy);
  }
}

TEST_F(NetworkTest, SecondJobWhileOneRunsIsTurnedAway) {
  lv::Completer<void> gate;
  helperGate = gate.future();
  auto first = lv::launch(network().run(json{{"job", "j1"}, {"op", "wifi_add"}}));
  ASSERT_TRUE(network().busy);
  // Turned away, a job with an operation that would be refused too: the running job's record
  // stays as it is.
  for (const char* op : {"wifi_add", "--reboot"}) {
    run(json{{"job", std::string("j2") + op}, {"op", op}});
    EXPECT_EQ(logs.back(), std::make_pair(std::string("Network change ignored: another change is running"), std::string("warning")));
    EXPECT_EQ(network().job->value("job", ""), "j1");
    EXPECT_EQ(network().job->value("phase", ""), "applying");
  }
  gate.complete();
  lvtest::waitFor(first);
  EXPECT_EQ(network().job->value("phase", ""), "applied");
}

TEST_F(NetworkTest, AJobStillRunningWhenTheServiceStartsAfreshEndsWithoutTouchingIt) {
  lv::Completer<void> gate;
  helperGate = gate.future();
  auto stale = lv::launch(network().run(json{{"job", "j1"}, {"op", "wifi_add"}}));
  ASSERT_TRUE(network().busy);
  LinuxNetwork::resetForTests();
  EXPECT_FALSE(network().busy);
  EXPECT_FALSE(network().job);

  // The helper answers after the reset: the old job ends quietly and the fresh service keeps
  // its own state (no job, not busy, nothing written).
  gate.complete();
  lvtest::waitFor(stale);
  EXPECT_FALSE(network().busy);
  EXPECT_FALSE(network().job);
  EXPECT_FALSE(lv::contains(jobFileText(), "\"applied\"")) << jobFileText();
}

TEST_F(NetworkTest, RestartDuringAJobLeavesItFailed) {
  ASSERT_TRUE(lv::writeFileAtomic(network().jobFile(), R"({"job":"j9","op":"wifi_add","ssid":"X","phase":"applying","detail":""})"));
  lvtest::waitFor(network().load());
  EXPECT_EQ(network().job->value("phase", ""), "failed");
  EXPECT_EQ(network().job->value("detail", ""), "The player restarted during the change");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(lv::contains(jobFileText(), "The player restarted during the change"));
}

// The real helper runner against a recording `pkexec` on PATH, in virtual time.
class NetworkHelperTest : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    network().helper = [](std::string request) { return LinuxNetwork::pkexecHelper(std::move(request)); };
  }
  void release() { ASSERT_TRUE(lv::writeFileAtomic(fakes.dir() + "/pkexec.release", "")); }
  lvtest::VirtualTime time;
  lvtest::FakePrograms fakes;
};

TEST_F(NetworkHelperTest, WhateverTheHelperPrintsThePasswordIsNotPublished) {
  const std::string password = "pa\"ss w0rd";
  const std::string quoted = "pa\\\"ss w0rd";  // as the request's JSON carries it
  struct Case {
    std::string helper;
    std::string detail;
  };
  std::vector<Case> cases = {
      // Echoes the whole request back on standard error and fails.
      {"cat >&2; exit 1", R"("password":"***")"},
      // Names the password in its own reply.
      {R"(cat >/dev/null; printf '{"phase":"failed","detail":"key pa\\"ss w0rd rejected"}\n')", "key *** rejected"},
  };
  int n = 0;
  for (const Case& c : cases) {
    fakes.add("pkexec", c.helper);
    run(json{{"job", "secret" + std::to_string(n++)}, {"op", "wifi_add"}, {"ssid", "Cafe"}, {"password", password}});
    std::string detail = network().job->value("detail", "");
    EXPECT_TRUE(lv::contains(detail, c.detail)) << detail;
    for (const std::string& published : {detail, jobFileText(), lvtest::runTask(network().report("P1")).dump()}) {
      EXPECT_FALSE(lv::contains(published, password)) << published;
      EXPECT_FALSE(lv::contains(published, quoted)) << published;
    }
    for (const auto& [message, level] : logs) EXPECT_FALSE(lv::contains(message, "w0rd")) << message;
  }
  EXPECT_EQ(fakes.calls("pkexec").size(), 2u);
  EXPECT_EQ(fakes.calls("pkexec")[0], (std::vector<std::string>{lv::joinPath(lv::Paths::get().packageLibDir, "network-helper")}));
}

TEST_F(NetworkHelperTest, AHungHelperKeepsTheJobBusyUntilItReallyEnds) {
  fakes.add("pkexec", "cat >/dev/null; while [ ! -e \"$0.release\" ]; do sleep 0.02; done; echo '{\"phase\":\"applied\"}'");
  auto first = lv::launch(network().run(json{{"job", "j1"}, {"op", "wifi_add"}, {"ssid", "Cafe"}}));
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return fakes.calls("pkexec").size() == 1; }));
  time.advance(LinuxNetwork::kHelperLimit);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return network().job->value("phase", "") == "failed"; }));
  EXPECT_EQ(network().job->value("detail", ""), "TimeoutException after 180 s: Future not completed");
  EXPECT_TRUE(network().busy) << "the helper still runs as root";
  run(json{{"job", "j2"}, {"op", "wifi_add"}});
  EXPECT_EQ(logs.back(), std::make_pair(std::string("Network change ignored: another change is running"), std::string("warning")));
  EXPECT_EQ(fakes.calls("pkexec").size(), 1u);

  release();
  lvtest::waitFor(first);
  EXPECT_FALSE(network().busy);
  run(json{{"job", "j3"}, {"op", "wifi_add"}});
  EXPECT_EQ(network().job->value("phase", ""), "applied");
}

}  // namespace
