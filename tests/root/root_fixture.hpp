// The player as it ships: the real root (restartable root, root screen, player model and every
// hook the root installs) in a window on a private X server, paired with the local CMS and
// broker, on the command tests' virtual clock and scripted programs.
#pragma once

#include <gtk/gtk.h>

#include "commands/commands_fixture.hpp"
#include "provider/main_provider.hpp"
#include "provider/restartable_root.hpp"

namespace lvtest {

// The answer of a script run in a page, as a task to launch.
lv::Task<nlohmann::json> scriptAnswer(lv::Future<nlohmann::json> answer);

// The first widget at or below widget with that name, or nullptr.
GtkWidget* findNamed(GtkWidget* widget, const char* name);

class RootTest : public CommandsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the root in a full-screen window and waits until the player it made is paired,
  // connected and subscribed under `playerCode`.
  void startRoot(const std::string& playerCode);
  // The same, built as the shipped program builds it: the shell's player view fills the window
  // and holds the keyboard focus from the start, its application entry puts the restartable
  // root into it, and the window is shown for the first frame.
  void startShippedRoot(const std::string& playerCode);
  lv::MqttViewModel& player() { return root_->provider().model(); }
  lv::MqttClientService& transport() { return root_->provider().service(); }
  // A whole "publish_campaign" message of one campaign with these zones.
  nlohmann::json campaignMessage(const std::string& syncId, nlohmann::json zones) const;
  // The first "content_synced" the CMS got for the sync id.
  std::optional<nlohmann::json> ackFor(const std::string& syncId, int realMs = lvtest::kEventBoundMs);

  void awaitPairedRoot();

  lv::RestartableRoot* root_ = nullptr;  // owned by its widget in window_
  GtkWidget* window_ = nullptr;
};

}  // namespace lvtest
