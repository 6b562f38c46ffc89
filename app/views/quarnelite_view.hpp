// The pairing screen of the player model: shows PlayerPairingScreen with the model's player
// code, built again only when the code changes.
#pragma once

#include "services/linux_configuration.hpp"
#include "views/player_screen_model.hpp"
#include "widgets/rebuilding_view.hpp"

namespace lv {

class QuarneliteView : public RebuildingView {
 public:
  explicit QuarneliteView(PlayerScreenModel model, LinuxConfiguration& settings = LinuxConfiguration::instance());

 private:
  GtkWidget* build() override;
  PlayerScreenModel model_;
  LinuxConfiguration& settings_;
  std::string code_;
};

}  // namespace lv
