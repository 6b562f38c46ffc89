// The web page elements inside a widget tree, hidden ones included.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "widgets/linux_web_view.hpp"

namespace lvtest {

std::vector<lv::LinuxWebView*> pageElements(GtkWidget* root);

}  // namespace lvtest
