// A screen element: a C++ object that owns one GTK widget and lives exactly as long as it.
// Destroying the widget deletes the object, so a screen can be dropped by destroying its widget.
#pragma once

#include <gtk/gtk.h>

#include <utility>

namespace lv {

class View {
 public:
  View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  virtual ~View();
  GtkWidget* widget() const { return widget_; }

 protected:
  // Takes the widget (sinking a floating reference); the View is deleted when it is destroyed.
  void adopt(GtkWidget* widget);

 private:
  static void onDestroy(GtkWidget*, gpointer self);
  GtkWidget* widget_ = nullptr;
  gulong destroyHandler_ = 0;
  bool destroying_ = false;
};

// Creates a view and hands out its widget (owned by whoever packs it).
template <typename V, typename... A>
GtkWidget* makeView(A&&... args) {
  return (new V(std::forward<A>(args)...))->widget();
}

// Replaces the only child of a container (destroying the old one).
void replaceChild(GtkContainer* container, GtkWidget* child);

}  // namespace lv
