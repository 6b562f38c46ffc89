// Small helpers shared by the screens: black areas and per-widget CSS.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace lv {

// A single-child container that paints black under its child.
GtkWidget* blackArea(GtkWidget* child = nullptr);

// Styles one widget and its inner parts (not its child widgets) with the given CSS
// declarations, for example "background-color: #000; border-radius: 8px;".
void styleWidget(GtkWidget* widget, const std::string& declarations);
// The same with whole CSS rules, whose selectors can name the inner parts ("trough { ... }").
void styleWidgetRules(GtkWidget* widget, const std::string& rules);

// Sets a widget's accessible name (and role, unless ATK_ROLE_INVALID).
void setAccessible(GtkWidget* widget, const std::string& name, AtkRole role = ATK_ROLE_INVALID);

}  // namespace lv
