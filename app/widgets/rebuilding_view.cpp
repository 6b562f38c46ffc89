#include "widgets/rebuilding_view.hpp"

namespace lv {

RebuildingView::RebuildingView(const char* name) {
  GtkWidget* holder = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(holder), FALSE);
  gtk_widget_set_name(holder, name);
  adopt(holder);
}

void RebuildingView::rebuild() { replaceChild(holder(), build()); }

void RebuildingView::listen(Notifier& notifier, Notifier::Listener onChange) {
  listeners_.emplace_back(notifier, std::move(onChange));
}

}  // namespace lv
