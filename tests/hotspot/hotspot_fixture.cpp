#include "hotspot/hotspot_fixture.hpp"

#include <fstream>
#include <sstream>

#include "core/paths.hpp"
#include "platform/http_client.hpp"

namespace lvtest {

namespace {

lv::Task<bool> answerProbe(bool* reachable, int* probes) {
  ++*probes;
  co_return *reachable;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

}  // namespace

lv::Task<lv::ProcessResult> CountingRunner::run(lv::ProcessRequest request) {
  ++running_;
  std::exception_ptr failure;
  lv::ProcessResult result;
  try {
    result = co_await real_.run(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  --running_;
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

void HotspotTest::SetUp() {
  home = std::make_unique<TempHome>();
  time = std::make_unique<VirtualTime>();
  fakes = std::make_unique<FakePrograms>();
  lv::ProcessRunner::setInstance(&programs);
  lv::Paths paths = lv::Paths::get();
  paths.procDir = home->path("proc");
  lv::Paths::set(paths);
  lv::makeDirs(home->path("proc/net"));
  setDefaultRoute(false);
  port = unusedLoopbackPort();

  // The helper runs behind pkexec; the fake stands in for both.
  {
    std::ifstream in(sourceDir() + "/tests/hotspot/fake_network_helper.py");
    std::stringstream text;
    text << in.rdbuf();
    writeText(fakes->dir() + "/fake_network_helper.py", text.str());
  }
  fakes->add("pkexec", "exec python3 '" + fakes->dir() + "/fake_network_helper.py' \"$@\"");
  fakes->add("id", "echo 'player lumenvia-network'");
  fakes->add("ip", "case \"$*\" in '-j route get 1.1.1.1') echo '[]' ;; esac");
  fakes->add("nmcli",
             "case \"$*\" in\n"
             "  '-t -f RUNNING general') echo running ;;\n"
             "  '-t -f DEVICE,TYPE,STATE device') cat '" + fakes->dir() + "/devices' ;;\n"
             "  '-t -f GENERAL.HWADDR,IP4.ADDRESS,CAPABILITIES.SPEED device show '*) "
             "echo 'GENERAL.HWADDR:AA\\:BB\\:CC\\:DD\\:EE\\:FF' ;;\n"
             "  '-t -f UUID,TYPE,ACTIVE connection show') cat '" + fakes->dir() + "/saved' ;;\n"
             "  '-t -f 802-11-wireless.ssid,'*) printf '802-11-wireless.ssid:Venue\\n802-11-wireless.mode:infrastructure\\n"
             "802-11-wireless-security.key-mgmt:wpa-psk\\n' ;;\n"
             "esac");
  setDevices("wlan0:wifi:disconnected\n");
  setSavedNetwork(false);

  lv::LinuxNetwork::resetForTests();
  lv::LinuxSetupHotspot::resetForTests();
  auto& network = lv::LinuxNetwork::instance();
  lv::makeDirs(lv::parentDir(network.helperPath));
  ASSERT_TRUE(lv::writeFileAtomic(network.helperPath, "#!/bin/sh\n"));
  network.onLog = [this](const std::string& message, const std::string& level) {
    logs.emplace_back(message, level);
    return lv::readyFuture();
  };
  restartHotspot();

  helperOpens(nlohmann::json{{"ssid", "Lumenvia-AB12"}, {"address", "127.0.0.1"}, {"port", port},
                             {"expires", lv::nowMillis() / 1000 + 900},
                             {"networks", nlohmann::json::array({{{"ssid", "Venue"}, {"security", "wpa"}}})}});
}

void HotspotTest::restartHotspot() {
  listener.reset();
  lv::LinuxSetupHotspot::resetForTests();
  auto& h = hotspot();
  h.reachabilityProbe = [this] { return answerProbe(&reachable, &probes); };
  h.onLog = [this](const std::string& message, const std::string& level) {
    logs.emplace_back(message, level);
    return lv::readyFuture();
  };
  listener = lv::ListenerHandle(h, [this] { ++notifications; });
}

void HotspotTest::TearDown() {
  listener.reset();
  lv::LinuxSetupHotspot::resetForTests();
  lv::LinuxNetwork::resetForTests();
  // A join the test left waiting for its start wakes, finds its hotspot gone and ends, rather
  // than staying parked on a clock that is about to go.
  time->advance(lv::LinuxSetupHotspot::kConnectDelay);
  pumpLoop(20);
  lv::ProcessRunner::setInstance(nullptr);
  fakes.reset();
  time.reset();
  home.reset();
}

void HotspotTest::helperAnswers(const std::string& op, const nlohmann::json& answer) {
  nlohmann::json all = nlohmann::json::object();
  if (auto text = lv::readFileText(fakes->dir() + "/helper.json")) all = nlohmann::json::parse(*text);
  all[op] = answer;
  writeText(fakes->dir() + "/helper.json", all.dump());
}

void HotspotTest::helperOpens(nlohmann::json hotspotMap) {
  helperAnswers("hotspot_start", nlohmann::json{{"hotspot", std::move(hotspotMap)}});
}

std::vector<nlohmann::json> HotspotTest::helperRequests() const {
  std::vector<nlohmann::json> out;
  std::ifstream f(fakes->dir() + "/helper.requests");
  std::string line;
  while (std::getline(f, line))
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

std::vector<nlohmann::json> HotspotTest::helperRequests(const std::string& op) const {
  std::vector<nlohmann::json> out;
  for (auto& r : helperRequests())
    if (r.value("op", "") == op) out.push_back(r);
  return out;
}

void HotspotTest::setDefaultRoute(bool present) {
  std::string table = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
                      "wlan0\t002AA8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n";
  if (present) table += "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  writeText(home->path("proc/net/route"), table);
}

void HotspotTest::setDevices(const std::string& lines) { writeText(fakes->dir() + "/devices", lines); }

void HotspotTest::setSavedNetwork(bool present) {
  writeText(fakes->dir() + "/saved", present ? "u1:802-11-wireless:no\n" : "");
}

void HotspotTest::tick(bool connected, bool paired, const std::string& code) {
  // A check runs the tools and the helper, each a program start: bounded for a busy machine.
  waitFor(hotspot().tick(code, connected, paired), 60000);
}

void HotspotTest::advance(lv::Millis d) {
  // One second at a time, each step's work finished before the next (a check may run the tools
  // and the helper): on a busy machine a program takes long in real time, and moving virtual
  // time past its limit meanwhile would fail it for no fault of the code.
  for (lv::Millis done{0}; done < d; done += lv::Millis(1000)) {
    time->advance(std::min(lv::Millis(1000), d - done));
    pumpLoop(2);
    runLoopUntil([&] { return programs.running() == 0 && !lv::LinuxNetwork::instance().busy; }, 60000);
  }
}

bool HotspotTest::settle(const std::function<bool()>& done, int limitMs) { return runLoopUntil(done, limitMs); }

void HotspotTest::openAccessPoint(const std::string& code) {
  tick(false, false, code);
  time->advance(lv::Millis(180'000));
  tick(false, false, code);
  ASSERT_TRUE(hotspot().hotspot) << "the access point did not open";
}

bool HotspotTest::hasLog(const std::string& message, const std::string& level) const {
  for (const auto& [m, l] : logs)
    if (m == message && l == level) return true;
  return false;
}

std::string HotspotTest::logText() const {
  std::string text;
  for (const auto& [m, l] : logs) text += l + ": " + m + "\n";
  return text;
}

}  // namespace lvtest
