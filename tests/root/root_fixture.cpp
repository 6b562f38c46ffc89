#include "root/root_fixture.hpp"

#include "core/text.hpp"
#include "models/compaign_registry.hpp"
#include "platform/embedding.hpp"
#include "services/linux_asset_cache.hpp"
#include "support/gui_fixtures.hpp"
#include "utils/globle_variable.hpp"
#include "views/campaign_view/zone_environment.hpp"

namespace lvtest {

namespace {
lv::Task<void> placeRoot(lv::AppHost& host, lv::RestartableRoot** placed) {
  auto* root = new lv::RestartableRoot();
  *placed = root;
  lv::replaceChild(host.root(), root->widget());
  co_return;
}

void showForFirstFrame(LvView* view, gpointer) { gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(view))); }
}  // namespace

GtkWidget* findNamed(GtkWidget* widget, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* k = kids; k && !found; k = k->next) found = findNamed(GTK_WIDGET(k->data), name);
  g_list_free(kids);
  return found;
}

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
  awaitPairedRoot();
}

void RootTest::startShippedRoot(const std::string& playerCode) {
  code = playerCode;
  cms().pairing().addDevice(kMachineId, code, true);
  window_ = testWindow(1920, 1080);
  lv::setAppEntry([this](lv::AppHost& host) { return placeRoot(host, &root_); });
  LvProject* project = lv_project_new();
  LvView* view = lv_view_new(project);
  g_object_unref(project);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
  g_signal_connect(view, "first-frame", G_CALLBACK(showForFirstFrame), nullptr);
  gtk_widget_realize(GTK_WIDGET(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  const bool placed = settle([&] { return root_ != nullptr; });
  lv::setAppEntry({});
  ASSERT_TRUE(placed) << "the application entry did not run";
  awaitPairedRoot();
}

void RootTest::awaitPairedRoot() {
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

lv::Task<nlohmann::json> scriptAnswer(lv::Future<nlohmann::json> answer) { co_return co_await answer; }

}  // namespace lvtest
