// Shown when there is nothing to play. The whole screen is a ConfiguredEmptyState: with hidden
// messages it is plain black. Otherwise a tap-down anywhere is reported to the player model
// (console line "Tapped at: x=<x>, y=<y>" and the model's tap hook), and a tap on the website
// line opens the CMS website.
#pragma once

#include "services/linux_configuration.hpp"
#include "views/player_screen_model.hpp"
#include "views/view.hpp"

namespace lv {

extern const char* const kWebsiteLine;

class NoContentView : public View {
 public:
  explicit NoContentView(PlayerScreenModel model, LinuxConfiguration& settings = LinuxConfiguration::instance());
};

}  // namespace lv
