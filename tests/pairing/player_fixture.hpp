// The player model against the local CMS and broker: a temporary HOME with a known machine id,
// a virtual clock for the model's timers, and the transport and model built on demand.
//
// The broker and the CMS answer in real time (the client library does its network I/O on its
// own threads), so tests combine two ways of moving time:
//   settle(cond)  runs the loop in real time and lets the virtual clock follow it, for waits on
//                 network I/O;
//   advance(d)    jumps the virtual clock in small steps, running the loop briefly after each,
//                 for the model's timers (polls, retries, watchdog ticks).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "services/mqtt_client_service.hpp"
#include "support/cms_fixture.hpp"
#include "support/temp_home.hpp"
#include "utils/mqtt_state.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lvtest {


// What the transport handed to its consumers, recorded behind the model's own hooks.
struct Deliveries {
  std::vector<std::string> commands, kiosk, remote;
  size_t count(const std::string& payload) const;
  bool has(const std::string& payload) const { return count(payload) > 0; }
};

class PlayerTest : public ::testing::Test {
 protected:
  static constexpr const char* kMachineId = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

  void SetUp() override;
  void TearDown() override;

  // Builds the transport and the model (the model starts its chains at once).
  void startPlayer();
  // Waits until no pairing request is open and no connection attempt runs, then drops model
  // and transport, as a process end would (the process-wide player code is cleared too).
  void stopPlayer();
  // Records what the transport delivers, behind the hooks the model installed.
  void recordDeliveries();
  // Again after the device management started: it installs the remote-view adapter's hook.
  void recordRemoteCommands();

  bool settle(const std::function<bool()>& done, int realMs = lvtest::kEventBoundMs);
  void advance(lv::Millis d, lv::Millis step = lv::Millis(100));
  // Advances as advance() does until done() holds (false when limit passes first).
  bool advanceUntil(const std::function<bool()>& done, lv::Millis limit, lv::Millis step = lv::Millis(100));
  // Real time for the broker to deliver what is under way (the virtual clock follows).
  void letNetworkRun(int realMs = 300);

  // Stores a pairing answer and paired flag as a previous run would have left them.
  void storeSession(const std::string& code, bool paired);
  // The CMS's answers to "player/connection/" so far.
  size_t pairingRequests() { return cms().log().count("player/connection/"); }
  size_t answeredPairingRequests();
  // Points the player's transport at a port where no broker listens.
  void useDeadBroker();

  lvsim::CmsServer& cms() { return env->cms(); }
  lvsim::CmsMqtt& mqtt() { return env->mqtt(); }
  lvsim::CmsStack& stack() { return env->stack(); }
  // A message on "<code>" with that action at index `from` of what the CMS received, or later.
  std::optional<lvsim::MqttMessage> actionFrom(const std::string& code, const std::string& action, size_t from = 0);
  // Online-status records on "<code>/player_status" from index `from` on.
  std::vector<nlohmann::json> onlineStatuses(const std::string& code, size_t from = 0);
  bool sawState(lv::MqttState s) const;
  // A campaign on screen as the content intake leaves it: stored message, preferences, model.
  void showCampaign();
  // The debug log so far (after the writes under way have finished).
  std::string debugLogText();
  size_t debugLogCount(const std::string& part);

  std::unique_ptr<TempHome> home;
  std::unique_ptr<VirtualTime> time;
  std::unique_ptr<CmsEnvironment> env;
  std::unique_ptr<lv::MqttClientService> service;
  std::unique_ptr<lv::MqttViewModel> model;
  std::vector<lv::MqttState> states;  // every state the model notified with
  Deliveries deliveries;
  std::string machineIdFile;
  bool probeOnline = true;  // what the reachability monitor measures
};

}  // namespace lvtest
