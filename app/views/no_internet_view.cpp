#include "views/no_internet_view.hpp"

#include "views/status_screen.hpp"

namespace lv {

NoInternetView::NoInternetView() {
  GtkWidget* screen = statusScreen("assets/images/WifiX.png", "No Internet", kWifiHelpText);
  gtk_widget_set_name(screen, "NoInternetView");
  adopt(screen);
}

}  // namespace lv
