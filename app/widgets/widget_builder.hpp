#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace lv {

// Builds a fresh element each time it is called (nullptr for none).
using WidgetBuilder = std::function<GtkWidget*()>;

}  // namespace lv
