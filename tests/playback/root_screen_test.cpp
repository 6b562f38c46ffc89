// The real player model's root screen for the playlist state: the playlist screen, whose video
// is registered with the playback gate as signage and follows it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/paths.hpp"
#include "models/play_list_model.hpp"
#include "platform/first_view.hpp"
#include "platform/http_client.hpp"
#include "platform/preferences.hpp"
#include "platform/reachability.hpp"
#include "playback_fixture.hpp"
#include "services/linux_playback_gate.hpp"
#include "services/mqtt_client_service.hpp"
#include "support/cms_fixture.hpp"
#include "utils/constants.hpp"
#include "utils/globle_variable.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "views/play_list_view/video_player_widget.hpp"
#include "views/root_screens.hpp"

namespace playbacktest {
namespace {

using lv::json;

lv::Task<bool> online() { co_return true; }

// The playlist video element somewhere inside a widget tree.
lv::play_list_view::VideoPlayerWidget* findVideoElement(GtkWidget* root) {
  if (auto* element = lv::play_list_view::VideoPlayerWidget::from(root)) return element;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  lv::play_list_view::VideoPlayerWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  for (GList* c = children; c && !found; c = c->next) found = findVideoElement(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

class RootScreenTest : public PlaybackTest {
 protected:
  static constexpr const char* kCode = "RS24PL";
  void SetUp() override {
    PlaybackTest::SetUp();
    if (IsSkipped()) return;
    if (greenClip().empty()) GTEST_SKIP() << "ffmpeg cannot make the test clip";
    const std::string machineIdFile = home.path("machine-id");
    const std::string machineId = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    ASSERT_TRUE(lv::writeFileAtomic(machineIdFile, machineId + "\n"));
    lv::Paths paths = lv::Paths::get();
    paths.machineIdFiles = {machineIdFile};
    lv::Paths::set(paths);
    env = std::make_unique<lvtest::CmsEnvironment>();
    lv::HttpClient::resetForTests();
    lv::currentPlayerCode().clear();
    lv::deviceInfoMap() = lv::deviceInfoTemplate();
    lv::setFirstViewSizeSource([] { return std::optional<lv::ViewSize>(lv::ViewSize{1920, 1080}); });
    lv::Reachability::instance().setProbe([] { return online(); });
    // A device the CMS knows as paired, with the session a previous run stored: the model's
    // start-up restores it (an unpaired player would clear its content at every check).
    env->cms().pairing().addDevice(machineId, kCode, true);
    json session = {{"player_code", kCode}, {"paired", true}, {"settings", json::object()}, {"data", {{"id", 1}}}};
    lv::Preferences::instance().setString("apiResponse", session.dump());
    lv::Preferences::instance().setBool("storeState", true);
    service = std::make_unique<lv::MqttClientService>();
    model = std::make_unique<lv::MqttViewModel>(*service);
  }
  void TearDown() override {
    if (screen) gtk_widget_destroy(screen);
    if (model) {
      env->waitForPlayerStatus(kCode, "online", 20000);
      settle();
      model->dispose();
      // The model's start-up coroutines (pairing check, device facts) can still resume after
      // the model is destroyed, a fault of the model outside this test's subject: the model and
      // its transport stay, disposed, until the program ends.
      static auto* kept = new std::vector<std::pair<lv::MqttViewModel*, lv::MqttClientService*>>();
      kept->emplace_back(model.release(), service.release());
    }
    lvtest::pumpLoop(100);
    lv::currentPlayerCode().clear();
    lv::Reachability::instance().setProbe(nullptr);
    lv::setFirstViewSizeSource(nullptr);
    env.reset();
    PlaybackTest::TearDown();
  }

  bool requestOpen() {
    for (const auto& r : env->cms().log().to("player/connection/"))
      if (r.outcome == "pending") return true;
    return false;
  }
  // Until no request or connection attempt of the model is open.
  bool settle() { return lvtest::runLoopUntil([&] { return !requestOpen() && !model->mqttConnecting(); }, 20000); }

  std::unique_ptr<lvtest::CmsEnvironment> env;
  std::unique_ptr<lv::MqttClientService> service;
  std::unique_ptr<lv::MqttViewModel> model;
  GtkWidget* screen = nullptr;
};

TEST_F(RootScreenTest, ThePlaylistStateShowsThePlaylistScreenAndItsVideoFollowsTheGate) {
  json playlist = {{"name", "Lobby"},
                   {"id", "pl-1"},
                   {"playback_type", "playlist"},
                   {"is_paused", false},
                   {"playlist_schedule", {{"always_play", true}}},
                   {"default", {{"duration", "30"}, {"transition", "none"}}},
                   {"media", json::array({{{"settings", {{"duration", "30"}, {"transition", "none"}}},
                                           {"schedule", {{"always_play", true}}},
                                           {"mediaType", "video"},
                                           {"mediaUrl", greenClip()}}})}};
  json message = {{"action", "publish_playlist"},
                  {"sender", "cms"},
                  {"data", {{"success", true}, {"message", "ok"}, {"playback_type", "playlist"},
                            {"playlists", json::array({playlist})}}}};
  // The restored session has answered: paired, nothing to play yet.
  ASSERT_TRUE(lvtest::runLoopUntil(
      [&] { return model->state == lv::MqttState::noContent && !requestOpen(); }, 20000))
      << "state " << lv::mqttStateText(model->state);
  model->playlist = std::make_shared<lv::PlayListModel>(lv::playListModelFromJson(message.dump()));
  model->playlistIndex = 0;
  model->playlistLocalFiles["pl-1"] = {greenClip()};

  screen = lv::rootScreenForState(lv::MqttState::playlistScreen, *model, *model);
  ASSERT_NE(screen, nullptr);
  EXPECT_STREQ(gtk_widget_get_name(screen), "PlaylistScreen");
  window();
  gtk_box_pack_start(GTK_BOX(slot()), screen, TRUE, TRUE, 0);
  gtk_widget_show_all(screen);

  auto& gate = lv::LinuxPlaybackGate::instance();
  lv::play_list_view::VideoPlayerWidget* element = nullptr;
  ASSERT_TRUE(lvtest::runLoopUntil(
      [&] {
        element = findVideoElement(screen);
        return element && element->readyController();
      },
      20000)) << "files " << model->playlistLocalFiles.size() << " playlist " << (model->playlist != nullptr) << " element " << (element != nullptr) << " attempts " << (element ? element->attempts() : -1);
  ASSERT_TRUE(element) << "files " << model->playlistLocalFiles.size() << " playlist " << (model->playlist != nullptr);
  auto controller = element->readyController();
  EXPECT_EQ(gate.triggered(controller.get()), std::optional<bool>(false));
  EXPECT_EQ(gate.registeredCount(), 1u);
  EXPECT_TRUE(controller->value().playing);
  // The model's first-frame hook armed its playlist rotation.
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return model->playlistTimer && model->playlistTimer->active(); }, lvtest::kEventBoundMs));

  setKioskShowing(true);
  EXPECT_EQ(pipelineState(controller), "PAUSED");
  setKioskShowing(false);
  EXPECT_EQ(pipelineState(controller), "PLAYING");
  setWorkingHours(false);
  EXPECT_FALSE(controller->value().playing);
  setWorkingHours(true);
  EXPECT_TRUE(controller->value().playing);

  gtk_widget_destroy(screen);
  screen = nullptr;
  EXPECT_EQ(gate.registeredCount(), 0u);
}

}  // namespace
}  // namespace playbacktest
