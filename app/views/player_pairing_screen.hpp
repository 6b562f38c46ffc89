// The pairing-code screen: an introduction with the steps to pair the player, and a card with
// the pairing code and its QR code (a spinner in its place while no code is known). It is
// laid out by pairingLayout() for its own size and laid out again when that size changes.
#pragma once

#include <string>

#include "services/linux_configuration.hpp"
#include "views/pairing_layout.hpp"
#include "views/view.hpp"

namespace lv {

class PlayerPairingScreen : public View {
 public:
  // code: the pairing code; empty while none is known.
  explicit PlayerPairingScreen(std::string code, LinuxConfiguration& settings = LinuxConfiguration::instance());
  ~PlayerPairingScreen() override;
  const std::string& code() const { return code_; }

 private:
  static void onSizeAllocate(GtkWidget* widget, GdkRectangle* area, gpointer self);
  static gboolean onLayOut(gpointer self);
  void layOut();
  GtkWidget* introduction(const PairingLayout& l) const;
  GtkWidget* card(const PairingLayout& l) const;

  std::string code_;
  LinuxConfiguration& settings_;
  int laidOutWidth_ = -1;
  int laidOutHeight_ = -1;
  guint layOutSource_ = 0;
};

}  // namespace lv
