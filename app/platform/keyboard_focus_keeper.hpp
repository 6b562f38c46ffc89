// Keeps a window's keyboard focus at or below one widget: GTK hands key presses to the focused
// widget and its ancestors only, so a handler on that widget hears nothing while the focus sits
// above it, or nowhere because the widget that held it left the window (a screen replaced, the
// application shell rebuilt around it).
#pragma once

#include <gtk/gtk.h>

namespace lv {

class KeyboardFocusKeeper {
 public:
  explicit KeyboardFocusKeeper(GtkWidget* holder);
  ~KeyboardFocusKeeper();
  KeyboardFocusKeeper(const KeyboardFocusKeeper&) = delete;
  KeyboardFocusKeeper& operator=(const KeyboardFocusKeeper&) = delete;

  // From now on: whenever the holder is in a window whose focus is nowhere or outside the holder,
  // the focus goes back to the widget below the holder that had it last (when it can still take
  // it), else to the holder. A focus already inside the holder is never moved.
  void start();

 private:
  void watchWindow();
  void unwatchWindow();
  void checkSoon();
  void check();
  bool inside(GtkWidget* widget) const;
  static void onHierarchyChanged(GtkWidget*, GtkWidget*, gpointer self);
  static void onSetFocus(GtkWindow*, GtkWidget* focus, gpointer self);

  GtkWidget* holder_;
  bool started_ = false;
  GWeakRef window_;     // the window watched now
  GWeakRef lastFocus_;  // the widget inside the holder that had the focus last
  gulong setFocusHandler_ = 0;
  gulong hierarchyHandler_ = 0;
  guint checkSource_ = 0;
};

}  // namespace lv
