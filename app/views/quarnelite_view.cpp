#include "views/quarnelite_view.hpp"

#include "views/player_pairing_screen.hpp"

namespace lv {

QuarneliteView::QuarneliteView(PlayerScreenModel model, LinuxConfiguration& settings)
    : RebuildingView("QuarneliteView"), model_(std::move(model)), settings_(settings), code_(model_.playerCode()) {
  listen(model_.changes, [this] {
    std::string code = model_.playerCode();
    if (code == code_) return;
    code_ = std::move(code);
    rebuild();
  });
  rebuild();
}

GtkWidget* QuarneliteView::build() { return makeView<PlayerPairingScreen>(code_, settings_); }

}  // namespace lv
