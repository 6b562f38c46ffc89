// A view whose content is built by build() and built again by rebuild(), typically when an
// object that it reads notifies a change.
#pragma once

#include <vector>

#include "core/notifier.hpp"
#include "views/view.hpp"

namespace lv {

class RebuildingView : public View {
 protected:
  explicit RebuildingView(const char* name);
  // Replaces the content by a fresh build(). Derived constructors call it once at their end.
  void rebuild();
  virtual GtkWidget* build() = 0;
  // Calls the function at every notification of the object, for as long as this view lives.
  void listen(Notifier& notifier, Notifier::Listener onChange);
  GtkContainer* holder() const { return GTK_CONTAINER(widget()); }

 private:
  std::vector<ListenerHandle> listeners_;
};

}  // namespace lv
