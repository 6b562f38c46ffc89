#include "root/root_fixture.hpp"

#include "core/text.hpp"
#include "models/compaign_registry.hpp"
#include "services/linux_asset_cache.hpp"
#include "support/gui_fixtures.hpp"
#include "utils/globle_variable.hpp"
#include "views/campaign_view/zone_environment.hpp"

namespace lvtest {

void RootTest::SetUp() {
  static bool gtkReady = gtk_init_check(nullptr, nullptr);
  if (!gtkReady) GTEST_SKIP() << "no display";
  CommandsTest::SetUp();
  // The media cache's free-space test.
  runner.answers["df"] = {0, "Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/sda1 100 40 99999999 40% /", ""};
  lv::LinuxAssetCache::resetInstancesForTests();
  lv::LinuxAssetCache::setDownloadPolicy(nullptr);
  lv::setGlobalCompositionCampaigns({});
}

void RootTest::TearDown() {
  if (window_) {
    settle([&] {
      bool open = false;
      for (const auto& r : cms().log().all()) open = open || r.outcome == "pending";
      return !open && !player().mqttConnecting();
    });
    letNetworkRun(100);
    gtk_widget_destroy(window_);  // the root, its screen and its player go with it
    window_ = nullptr;
    root_ = nullptr;
    lv::currentPlayerCode().clear();
    letNetworkRun(100);
  }
  lv::LinuxAssetCache::setDownloadPolicy(nullptr);
  lv::LinuxAssetCache::resetInstancesForTests();
  lv::campaign_view::ZoneEnvironment::installed() = lv::campaign_view::ZoneEnvironment();
  CommandsTest::TearDown();
}

void RootTest::startRoot(const std::string& playerCode) {
  code = playerCode;
  cms().pairing().addDevice(kMachineId, code, true);
  window_ = testWindow(1920, 1080);
  root_ = new lv::RestartableRoot();
  gtk_container_add(GTK_CONTAINER(window_), root_->widget());
  gtk_widget_show_all(window_);
  ASSERT_TRUE(settle([&] {
    return player().state == lv::MqttState::noContent && player().playerCode == code && transport().isConnected();
  })) << "the player did not come up paired";
  bool through = false;
  for (int attempt = 0; attempt < 30 && !through; ++attempt) {
    command(nlohmann::json{{"action", "action click"}, {"probe", attempt}});
    through = settle([&] { return lv::contains(transport().lastMessage.value(), "\"probe\""); }, 500);
  }
  ASSERT_TRUE(through) << "the player's topic never delivered";
}

nlohmann::json RootTest::campaignMessage(const std::string& syncId, nlohmann::json zones) const {
  nlohmann::json campaign = {{"playback_type", "campaign"},
                             {"campaign_id", "c-" + syncId},
                             {"campaign_name", "Campaign " + syncId},
                             {"campaign_schedule", {{"always_play", true}}},
                             {"is_paused", false},
                             {"zones", std::move(zones)}};
  return {{"action", "publish_campaign"},
          {"sender", "cms"},
          {"sync_id", syncId},
          {"data", {{"success", true}, {"message", "ok"}, {"playerCampaigns", nlohmann::json::array({campaign})}}}};
}

std::optional<nlohmann::json> RootTest::ackFor(const std::string& syncId, int realMs) {
  std::optional<nlohmann::json> found;
  settle([&] {
    for (const auto& m : published("content_synced"))
      if (m.json().value("sync_id", "") == syncId) found = m.json();
    return found.has_value();
  }, realMs);
  return found;
}

}  // namespace lvtest
