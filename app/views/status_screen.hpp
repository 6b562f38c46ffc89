// The layout shared by the status screens: black, with one centred column of a status image,
// a title and a line of explanation, and optionally more below.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace lv {

// The two lines under the connecting and no-internet titles.
extern const char* const kWifiHelpText;

// The line of explanation: white, size 13, weight 400.
GtkWidget* statusLine(const std::string& text);

GtkWidget* statusScreen(const std::string& imageAsset, const std::string& title, GtkWidget* line,
                        GtkWidget* below = nullptr);
inline GtkWidget* statusScreen(const std::string& imageAsset, const std::string& title, const std::string& line,
                               GtkWidget* below = nullptr) {
  return statusScreen(imageAsset, title, statusLine(line), below);
}

}  // namespace lv
