#include "intake/intake_fixture.hpp"

#include <dirent.h>

#include <fstream>
#include <iostream>
#include <random>

#include "cms_sim/glib_loop.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "models/compaign_registry.hpp"
#include "platform/http_client.hpp"
#include "platform/preferences.hpp"
#include "services/linux_asset_cache.hpp"
#include "services/linux_configuration.hpp"
#include "utils/globle_variable.hpp"

namespace lvtest {

using lv::json;

namespace content {

json item(const std::string& id, const std::string& type, const std::string& url, json settings) {
  return json{{"id", id}, {"mediaType", type}, {"mediaUrl", url}, {"settings", settings},
              {"schedule", {{"always_play", true}}}};
}

json nested(const std::string& id, const std::string& type, std::vector<json> zones) {
  return json{{"id", id}, {"mediaType", type}, {"zones", zones}, {"schedule", {{"always_play", true}}}};
}

json zone(int id, std::vector<json> items) {
  return json{{"id", id}, {"x", 0}, {"y", 0}, {"width", 960}, {"height", 540}, {"mediaItems", items}};
}

json campaign(const std::string& id, std::vector<json> zones) {
  return json{{"playback_type", "campaign"},
              {"campaign_id", id},
              {"campaign_name", "Campaign " + id},
              {"campaign_schedule", {{"always_play", true}}},
              {"is_paused", false},
              {"zones", zones}};
}

json campaignMessage(std::vector<json> campaigns, const std::string& syncId) {
  return json{{"action", "publish_campaign"},
              {"sender", "cms"},
              {"sync_id", syncId},
              {"data", {{"success", true}, {"message", "ok"}, {"playerCampaigns", campaigns}}}};
}

}  // namespace content

namespace {
std::string randomCode() {
  std::random_device rd;
  return "IT" + std::to_string(rd() % 1000000000u);
}
}  // namespace

void IntakeTest::SetUp() {
  code_ = randomCode();
  lvsim::CmsStackOptions options;
  options.connectMqtt = false;
  cmsEnv_ = std::make_unique<CmsEnvironment>(options);
  cmsMqtt_ = std::make_unique<lvsim::CmsMqtt>(
      "tcp://127.0.0.1:" + std::to_string(cmsEnv_->stack().broker().env().tcpPort), "");
  bool started = false, startedOk = false;
  cmsMqtt_->start([&](bool ok, const std::string&) { started = true, startedOk = ok; });
  ASSERT_TRUE(runLoopUntil([&] { return started; }, lvtest::kEventBoundMs) && startedOk) << "the CMS session did not start";
  // Trust both the simulator's authority and the one of the second test server.
  std::string bundle = home_.path("trusted-cas.pem");
  {
    std::ofstream out(bundle);
    out << lv::readFileText(cmsEnv_->stack().caFile()).value_or("") << "\n"
        << lv::readFileText(testPki().caFile).value_or("") << "\n";
  }
  setenv("LUMENVIA_CA_FILE", bundle.c_str(), 1);
  lv::HttpClient::resetForTests();
  misbehaving_ = std::make_unique<TlsTestServer>();

  auto& configuration = lv::LinuxConfiguration::instance();
  configuration.values = lv::ordered_json::object();
  configuration.lastContentUpdate.reset();
  lv::LinuxAssetCache::resetInstancesForTests();
  lv::LinuxAssetCache::setDownloadPolicy(nullptr);
  lv::setGlobalCompositionCampaigns({});
  lv::boundaryKey().attach(reinterpret_cast<GtkWidget*>(&restarts_), [this] { ++restarts_; });

  // A device the CMS knows as paired under code_, with the session a previous run stored: the
  // model's start-up restores it instead of pairing anew.
  const std::string machineId = "1a2b3c4d5e6f708192a3b4c5d6e7f801";
  std::string machineIdFile = home_.path("machine-id");
  lv::writeFileAtomic(machineIdFile, machineId + "\n");
  lv::Paths paths = lv::Paths::get();
  paths.machineIdFiles = {machineIdFile};
  lv::Paths::set(paths);
  cms().pairing().addDevice(machineId, code_, true);
  json session = {{"player_code", code_}, {"paired", true}, {"settings", json::object()}, {"data", {{"id", 1}}}};
  lv::Preferences::instance().setString("apiResponse", session.dump());
  lv::Preferences::instance().setBool("storeState", true);

  startPlayer();
  if (HasFatalFailure()) return;
  // The start-up's restored session has answered: paired, nothing to play yet.
  ASSERT_TRUE(runLoopUntil([&] { return model_->state == lv::MqttState::noContent; }, lvtest::kEventBoundMs));
}

void IntakeTest::startPlayer() {
  service_ = std::make_unique<lv::MqttClientService>();
  model_ = std::make_unique<lv::MqttViewModel>(*service_);
  // After the model's device management installed its own log hook.
  lv::LinuxConfiguration::instance().onLog = [this](const std::string& message, const std::string& level) {
    settingsLogs_.emplace_back(message, level);
  };
  auto connected = service_->connect(code_);
  ASSERT_TRUE(runLoopUntil([&] { return connected.isDone(); }, 20000));
  ASSERT_FALSE(connected.failed()) << lv::describeError(connected.error());
  service_->subscribe(code_, true);
  // The subscription is in place once a probe from the CMS comes through.
  bool through = false;
  for (int attempt = 0; attempt < 30 && !through; ++attempt) {
    cmsMqtt().publishCommand(code_, json{{"action", "action click"}, {"probe", attempt}});
    through = runLoopUntil([&] { return lv::contains(service_->lastMessage.value(), "\"probe\""); }, 500);
  }
  ASSERT_TRUE(through) << "the player's topic never delivered";
}

void IntakeTest::restartPlayer() {
  stopPlayer();
  lv::Preferences::resetForTests();  // read back what the last run wrote, as a new process does
  lv::LinuxAssetCache::resetInstancesForTests();
  startPlayer();
}

void IntakeTest::stopPlayer() {
  runLoopUntil([&] { return model_->state != lv::MqttState::downloading; }, 40000);
  pumpLoop(50);
  model_.reset();  // before the transport it uses
  service_.reset();
  lv::currentPlayerCode().clear();
}

void IntakeTest::TearDown() {
  if (model_) stopPlayer();
  lv::boundaryKey().detach(reinterpret_cast<GtkWidget*>(&restarts_));
  lv::LinuxConfiguration::instance().onLog = nullptr;
  lv::LinuxConfiguration::instance().values = lv::ordered_json::object();
  lv::LinuxAssetCache::setDownloadPolicy(nullptr);
  lv::LinuxAssetCache::resetInstancesForTests();
  misbehaving_.reset();
  cmsMqtt_.reset();
  cmsEnv_.reset();
  lv::HttpClient::resetForTests();
}

std::string IntakeTest::media(const std::string& name, const std::string& bytes) {
  cms().media().addFile(name, bytes);
  return cms().mediaUrl(name);
}

lv::Future<void> IntakeTest::deliver(const json& message) {
  return lv::launch(model_->_handleIncomingMessage(lv::shareText(message.dump())));
}

std::vector<json> IntakeTest::acksFor(const json& syncId) const {
  std::vector<json> out;
  for (const auto& m : cmsMqtt_->actions(code_, "content_synced")) {
    json j = m.json();
    if (j.value("sync_id", json()) == syncId) out.push_back(j);
  }
  return out;
}

json IntakeTest::ackFor(const json& syncId, int ms) {
  // Each message is read once: the wait runs on the loop that does the work it waits for, and
  // reading every message of a long test again on each turn would starve that work.
  std::optional<json> found;
  size_t next = 0;
  bool seen = runLoopUntil(
      [&] {
        const auto& received = cmsMqtt_->received();
        for (; next < received.size() && !found; ++next) {
          const auto& m = received[next];
          if (m.topic != code_ || m.action() != "content_synced") continue;
          json j = m.json();
          if (j.value("sync_id", json()) == syncId) found = std::move(j);
        }
        return found.has_value();
      },
      ms);
  EXPECT_TRUE(seen) << "no content_synced for " << syncId.dump() << " (state " << lv::mqttStateText(model_->state)
                    << ", item " << model_->downloadIndex << " of " << model_->downloadTotal << ")";
  return seen ? *found : json();
}

std::vector<std::string> IntakeTest::playerLogs(const std::string& type) const {
  std::vector<std::string> out;
  for (const auto& m : cmsMqtt_->actions(code_, "player_logs")) {
    json j = m.json();
    if (type.empty() || j.value("type", "") == type) out.push_back(j.value("log", ""));
  }
  return out;
}

void IntakeTest::settle() {
  // A marker that the broker lost is sent again under a new id (the markers are not what is
  // tested; the messages before them are).
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string id = "settle-" + std::to_string(++settleCount_);
    cmsMqtt().publishCommand(code_, json{{"action", "remove_content"}, {"sync_id", id}});
    if (runLoopUntil([&] { return !acksFor(id).empty(); }, 10000)) return;
    std::cerr << "settle marker " << id << " not acknowledged; sending another" << std::endl;
  }
  ADD_FAILURE() << "no settle marker came back";
}

std::string IntakeTest::cacheDir() const { return lv::LinuxAssetCache::media().directory(); }

std::set<std::string> IntakeTest::cacheFiles() const {
  std::set<std::string> out;
  if (DIR* d = opendir(cacheDir().c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.insert(e->d_name);
    closedir(d);
  }
  return out;
}

bool IntakeTest::waitForState(lv::MqttState s, int ms) {
  return runLoopUntil([&] { return model_->state == s; }, ms);
}

}  // namespace lvtest
