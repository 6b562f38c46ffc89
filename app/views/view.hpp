// A screen element: a C++ object that owns one GTK widget and lives exactly as long as it.
// Destroying the widget deletes the object, so a screen can be dropped by destroying its widget.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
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
  // Runs a call that may end this view before it returns (a call into the player model can make
  // the root screen replace this screen) and answers whether the view still exists. The call
  // runs from a copy, since the view's own copy goes with the view; after a false answer the
  // caller touches nothing of the view.
  bool callOut(std::function<void()> call);

 private:
  static void onDestroy(GtkWidget*, gpointer self);
  GtkWidget* widget_ = nullptr;
  gulong destroyHandler_ = 0;
  bool destroying_ = false;
  // Expires when the view is deleted (callOut watches it).
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

// Creates a view and hands out its widget (owned by whoever packs it).
template <typename V, typename... A>
GtkWidget* makeView(A&&... args) {
  return (new V(std::forward<A>(args)...))->widget();
}

// Replaces the only child of a container (destroying the old one).
void replaceChild(GtkContainer* container, GtkWidget* child);

}  // namespace lv
