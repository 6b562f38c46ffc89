// The screen shown while the offline setup hotspot runs: how to join its Wi-Fi and open its
// setup page with a phone (two QR codes, the network's name and password, the page address).
// The real details appear only after a touch or a key press and hide again after the hide
// delay without input; until then a prompt lies over blurred dummy details, and the real name,
// password and address are not drawn at all.
#pragma once

#include <chrono>

#include "core/clock.hpp"
#include "core/notifier.hpp"
#include "services/linux_setup_hotspot.hpp"
#include "views/view.hpp"

namespace lv {

class SetupHotspotView : public View {
 public:
  SetupHotspotView(LinuxSetupHotspot& service, std::chrono::seconds hideDelay);
  ~SetupHotspotView() override;

  bool revealed() const { return revealed_; }
  // The side of each QR code for a details area of that height.
  static int qrSide(int availableHeight);
  // "1 minute", "2 minutes", "45 seconds"
  static std::string delayText(std::chrono::seconds delay);
  // The expiry's hour and minute as a time of day in the device's locale.
  static std::string closingTime(int64_t expiresSeconds);
  // What is drawn while the details are hidden: nothing of the access point but its expiry.
  static SetupHotspotInfo placeholder(const SetupHotspotInfo& real);

 private:
  bool onKey(const GdkEventKey& event);
  void reveal();
  void hide();
  void build();
  GtkWidget* details(const SetupHotspotInfo& shown, int side) const;
  GtkWidget* card(const std::string& title, const std::string& qrText, const std::string& qrName,
                  const std::string& spoken, int side, GtkWidget* lines) const;
  GtkWidget* prompt() const;
  static gboolean onPress(GtkWidget*, GdkEvent*, gpointer self);
  static void onSizeAllocate(GtkWidget*, GdkRectangle* area, gpointer self);
  static gboolean onLayOut(gpointer self);

  LinuxSetupHotspot& service_;
  std::chrono::seconds hideDelay_;
  bool revealed_ = false;
  TimerPtr hideTimer_;
  int keyHandler_ = 0;
  ListenerHandle listener_;
  int builtHeight_ = -1;
  guint layOutSource_ = 0;
};

}  // namespace lv
