#include "pairing/player_fixture.hpp"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>

#include "core/paths.hpp"
#include "models/compaign_model.hpp"
#include "utils/debug_log.hpp"
#include "platform/first_view.hpp"
#include "platform/http_client.hpp"
#include "platform/preferences.hpp"
#include "platform/reachability.hpp"
#include "services/linux_diagnostics.hpp"
#include "utils/constants.hpp"
#include "utils/globle_variable.hpp"

namespace lvtest {

namespace {

lv::Task<bool> measured(const bool* online) { co_return *online; }

// Runs whatever the main context has ready, then once more after a short pause.
void pumpReady() {
  GMainContext* ctx = g_main_context_default();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 1000 && g_main_context_iteration(ctx, FALSE); ++i) {
    }
    g_usleep(500);
  }
}

}  // namespace

size_t Deliveries::count(const std::string& payload) const {
  size_t n = 0;
  for (const auto* list : {&commands, &kiosk, &remote}) n += std::count(list->begin(), list->end(), payload);
  return n;
}

void PlayerTest::SetUp() {
  home = std::make_unique<TempHome>();
  machineIdFile = home->path("machine-id");
  ASSERT_TRUE(lv::writeFileAtomic(machineIdFile, std::string(kMachineId) + "\n"));
  lv::Paths paths = lv::Paths::get();
  paths.machineIdFiles = {machineIdFile};
  lv::Paths::set(paths);
  time = std::make_unique<VirtualTime>();
  env = std::make_unique<CmsEnvironment>();
  unsetenv("INVOCATION_ID");
  lv::HttpClient::resetForTests();
  lv::LinuxDiagnostics::resetForTests();
  lv::currentPlayerCode().clear();
  lv::deviceInfoMap() = lv::deviceInfoTemplate();
  lv::setFirstViewSizeSource([] { return std::optional<lv::ViewSize>(lv::ViewSize{1920, 1080}); });
  lv::Reachability::instance().setProbe([this] { return measured(&probeOnline); });
}

void PlayerTest::TearDown() {
  if (model) stopPlayer();
  lv::Reachability::instance().setProbe(nullptr);
  lv::setFirstViewSizeSource(nullptr);
  env.reset();
  time.reset();
  home.reset();
}

void PlayerTest::startPlayer() {
  states.clear();
  service = std::make_unique<lv::MqttClientService>();
  model = std::make_unique<lv::MqttViewModel>(*service);
  model->addListener([this] {
    if (states.empty() || states.back() != model->state) states.push_back(model->state);
  });
}

void PlayerTest::stopPlayer() {
  settle([&] {
    bool open = false;
    for (const auto& r : cms().log().to("player/connection/")) open = open || r.outcome == "pending";
    return !open && !model->mqttConnecting() && !service->connectUnderway();
  });
  letNetworkRun(100);
  model.reset();
  service.reset();
  lv::currentPlayerCode().clear();
  letNetworkRun(100);
}

void PlayerTest::recordDeliveries() {
  auto onMessage = service->onMessage;
  service->onMessage = [this, onMessage](lv::SharedText payload) {
    deliveries.commands.push_back(*payload);
    if (onMessage) onMessage(payload);
  };
  auto onKiosk = service->onKioskMessage;
  service->onKioskMessage = [this, onKiosk](lv::SharedText payload) {
    deliveries.kiosk.push_back(*payload);
    if (onKiosk) onKiosk(payload);
  };
  recordRemoteCommands();
}

void PlayerTest::recordRemoteCommands() {
  auto onRemote = service->onRemoteCommand;
  service->onRemoteCommand = [this, onRemote](const std::string& topic, const std::string& payload, bool retained) {
    deliveries.remote.push_back(payload);
    if (onRemote) onRemote(topic, payload, retained);
  };
}

bool PlayerTest::settle(const std::function<bool()>& done, int realMs) {
  return settleFollowing(*time, done, realMs);
}

void PlayerTest::advance(lv::Millis d, lv::Millis step) {
  for (lv::Millis done(0); done < d; done += step) {
    time->advance(std::min(step, d - done));
    pumpReady();
  }
}

bool PlayerTest::advanceUntil(const std::function<bool()>& done, lv::Millis limit, lv::Millis step) {
  for (lv::Millis passed(0); passed < limit; passed += step) {
    if (done()) return true;
    time->advance(step);
    pumpReady();
  }
  return done();
}

void PlayerTest::showCampaign() {
  nlohmann::json message = {
      {"action", "publish_campaign"},
      {"_linux_cache_revision", "1900000000000000"},
      {"data",
       {{"playerCampaigns",
         {{{"campaign_id", "c1"},
           {"zones",
            {{{"id", 1}, {"mediaItems", {{{"mediaType", "image"}, {"mediaUrl", "https://cdn.example/a.png"}}}}}}}}}}}}};
  auto& prefs = lv::Preferences::instance();
  prefs.setString("jsonObj", message.dump());
  prefs.setString("last_publish_campaign_payload", message.dump());
  model->storedMessage = message;
  model->campaigns = lv::campaignModelFromJson(message.dump());
  model->setState(lv::MqttState::campaignScreen);
  model->notifyListeners();
}

std::string PlayerTest::debugLogText() {
  auto flushed = lv::debugLog("test", "--");
  settle([&] { return flushed.isDone(); });
  return lv::readFileText(lv::debugLogPath()).value_or("");
}

size_t PlayerTest::debugLogCount(const std::string& part) {
  std::string text = debugLogText();
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void PlayerTest::letNetworkRun(int realMs) {
  gint64 end = g_get_monotonic_time() + gint64(realMs) * 1000;
  settle([&] { return g_get_monotonic_time() >= end; }, realMs + 1000);
}

void PlayerTest::storeSession(const std::string& code, bool paired) {
  nlohmann::json answer = {{"player_code", code}, {"paired", paired}, {"settings", nlohmann::json::object()},
                           {"data", {{"id", 1}, {"name", "Screen " + code}}}};
  auto& prefs = lv::Preferences::instance();
  prefs.setString("apiResponse", answer.dump());
  prefs.setBool("storeState", paired);
}

size_t PlayerTest::answeredPairingRequests() {
  size_t n = 0;
  for (const auto& r : cms().log().to("player/connection/")) n += r.status != 0;
  return n;
}

void PlayerTest::useDeadBroker() {
  std::string url = "wss://127.0.0.1:" + std::to_string(lvtest::unusedLoopbackPort()) + "/mqtt";
  setenv("LUMENVIA_MQTT_URL", url.c_str(), 1);
}

std::optional<lvsim::MqttMessage> PlayerTest::actionFrom(const std::string& code, const std::string& action,
                                                         size_t from) {
  return mqtt().findAction(code, action, from);
}

std::vector<nlohmann::json> PlayerTest::onlineStatuses(const std::string& code, size_t from) {
  std::vector<nlohmann::json> out;
  const auto& all = mqtt().received();
  for (size_t i = from; i < all.size(); ++i) {
    if (all[i].topic != code + "/player_status") continue;
    auto record = all[i].json();
    if (record.is_object() && record.value("status", "") == "online") out.push_back(record);
  }
  return out;
}

bool PlayerTest::sawState(lv::MqttState s) const { return std::find(states.begin(), states.end(), s) != states.end(); }

}  // namespace lvtest
