#include "views/connecting_view.hpp"

#include "views/status_screen.hpp"

namespace lv {

ConnectingView::ConnectingView() {
  GtkWidget* screen = statusScreen("assets/images/Wifi.png", "Connecting...", kWifiHelpText);
  gtk_widget_set_name(screen, "ConnectingView");
  adopt(screen);
}

}  // namespace lv
