#include "platform/keyboard_focus_keeper.hpp"

namespace lv {

// The reference keeps the holder's object (not its place on screen) for the disconnect below.
KeyboardFocusKeeper::KeyboardFocusKeeper(GtkWidget* holder) : holder_(GTK_WIDGET(g_object_ref(holder))) {
  g_weak_ref_init(&window_, nullptr);
  g_weak_ref_init(&lastFocus_, nullptr);
  hierarchyHandler_ = g_signal_connect(holder_, "hierarchy-changed", G_CALLBACK(&KeyboardFocusKeeper::onHierarchyChanged), this);
}

KeyboardFocusKeeper::~KeyboardFocusKeeper() {
  if (checkSource_) g_source_remove(checkSource_);
  unwatchWindow();
  // A destroyed holder has lost its handlers already.
  if (g_signal_handler_is_connected(holder_, hierarchyHandler_)) g_signal_handler_disconnect(holder_, hierarchyHandler_);
  g_weak_ref_clear(&window_);
  g_weak_ref_clear(&lastFocus_);
  g_object_unref(holder_);
}

void KeyboardFocusKeeper::start() {
  started_ = true;
  watchWindow();
  check();
}

bool KeyboardFocusKeeper::inside(GtkWidget* widget) const {
  return widget && (widget == holder_ || gtk_widget_is_ancestor(widget, holder_));
}

void KeyboardFocusKeeper::watchWindow() {
  GtkWidget* toplevel = gtk_widget_get_toplevel(holder_);
  GtkWindow* window = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  auto* watched = static_cast<GtkWindow*>(g_weak_ref_get(&window_));
  if (watched) g_object_unref(watched);
  if (watched == window) return;
  unwatchWindow();
  if (!window) return;
  g_weak_ref_set(&window_, window);
  setFocusHandler_ = g_signal_connect_after(window, "set-focus", G_CALLBACK(&KeyboardFocusKeeper::onSetFocus), this);
}

void KeyboardFocusKeeper::unwatchWindow() {
  if (auto* window = static_cast<GObject*>(g_weak_ref_get(&window_))) {
    if (setFocusHandler_ && g_signal_handler_is_connected(window, setFocusHandler_))
      g_signal_handler_disconnect(window, setFocusHandler_);
    g_object_unref(window);
  }
  setFocusHandler_ = 0;
  g_weak_ref_set(&window_, nullptr);
}

// After the change under way (a widget moving between containers) has settled, and before the
// main loop hands out the next input event: a busy player always has other work ready, which
// would keep a plain idle call waiting while key presses go nowhere.
void KeyboardFocusKeeper::checkSoon() {
  if (!started_ || checkSource_) return;
  checkSource_ = g_idle_add_full(G_PRIORITY_HIGH, [](gpointer self) -> gboolean {
    auto* keeper = static_cast<KeyboardFocusKeeper*>(self);
    keeper->checkSource_ = 0;
    keeper->check();
    return G_SOURCE_REMOVE;
  }, this, nullptr);
}

void KeyboardFocusKeeper::check() {
  if (gtk_widget_in_destruction(holder_)) return;
  GtkWidget* toplevel = gtk_widget_get_toplevel(holder_);
  if (!GTK_IS_WINDOW(toplevel) || gtk_widget_in_destruction(toplevel)) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  if (inside(focus)) {
    g_weak_ref_set(&lastFocus_, focus);
    return;
  }
  auto* last = static_cast<GtkWidget*>(g_weak_ref_get(&lastFocus_));
  GtkWidget* target = holder_;
  if (last && inside(last) && gtk_widget_get_mapped(last) && gtk_widget_is_sensitive(last) &&
      gtk_widget_get_can_focus(last))
    target = last;
  if (last) g_object_unref(last);
  gtk_widget_grab_focus(target);
}

void KeyboardFocusKeeper::onHierarchyChanged(GtkWidget*, GtkWidget*, gpointer self) {
  auto* keeper = static_cast<KeyboardFocusKeeper*>(self);
  if (!keeper->started_) return;
  keeper->watchWindow();
  keeper->checkSoon();
}

void KeyboardFocusKeeper::onSetFocus(GtkWindow* window, GtkWidget* focus, gpointer self) {
  auto* keeper = static_cast<KeyboardFocusKeeper*>(self);
  if (gtk_widget_in_destruction(GTK_WIDGET(window))) return;
  if (keeper->inside(focus))
    g_weak_ref_set(&keeper->lastFocus_, focus);
  else
    keeper->checkSoon();
}

}  // namespace lv
