// The setup hotspot's test bench: a temporary HOME, virtual time, a routing table of the test's
// own, and fake `pkexec`, `nmcli`, `id` and `ip` on PATH. The fake `pkexec` runs a stand-in
// network helper that records every request (standard input included) and answers as the
// real helper does; the network status comes from the fake tools through LinuxNetwork.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_network.hpp"
#include "services/linux_setup_hotspot.hpp"
#include "support/temp_home.hpp"

namespace lvtest {

// Runs programs through the real runner and counts the runs under way: a program's pace is real
// time, so a test that moves virtual time waits for them first (their limits are virtual time).
class CountingRunner : public lv::ProcessRunner {
 public:
  lv::Task<lv::ProcessResult> run(lv::ProcessRequest request) override;
  int running() const { return running_; }

 private:
  lv::SubprocessRunner real_;
  int running_ = 0;
};

class HotspotTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  lv::LinuxSetupHotspot& hotspot() { return lv::LinuxSetupHotspot::instance(); }
  // The service started afresh, wired to the test's probe, log and listener.
  void restartHotspot();

  // What the fake helper answers for an operation (see fake_network_helper.py).
  void helperAnswers(const std::string& op, const nlohmann::json& answer);
  // The access point the fake helper reports for "hotspot_start" (its password: the request's).
  void helperOpens(nlohmann::json hotspotMap);
  // Every request the fake helper received, decoded.
  std::vector<nlohmann::json> helperRequests() const;
  std::vector<nlohmann::json> helperRequests(const std::string& op) const;
  // Whether "<proc>/net/route" lists a default route.
  void setDefaultRoute(bool present);
  // The Wi-Fi interfaces nmcli lists ("" for none) and the saved Wi-Fi connections.
  void setDevices(const std::string& lines);
  void setSavedNetwork(bool present);

  // One management tick, waited for.
  void tick(bool connected = false, bool paired = false, const std::string& code = "ab-12");
  // Moves virtual time on and lets what it started (checks, helper runs) finish before each
  // further second.
  void advance(lv::Millis d);
  // Runs the loop until the condition holds (real time, generous bound).
  bool settle(const std::function<bool()>& done, int limitMs = lvtest::kEventBoundMs);
  // Offline long enough: the tick that opens the access point.
  void openAccessPoint(const std::string& code = "ab-12");
  bool hasLog(const std::string& message, const std::string& level) const;
  // Every log line so far, one a line (for failure messages).
  std::string logText() const;

  std::unique_ptr<TempHome> home;
  std::unique_ptr<VirtualTime> time;
  std::unique_ptr<FakePrograms> fakes;
  CountingRunner programs;  // installed for the test; a runner of the test's own may use it
  int port = 0;  // the setup page's port the fake helper reports
  bool reachable = false;
  int probes = 0;
  int notifications = 0;
  lv::ListenerHandle listener;
  std::vector<std::pair<std::string, std::string>> logs;
};

}  // namespace lvtest
