#include "views/view.hpp"

namespace lv {

View::~View() {
  if (widget_ && !destroying_) {
    g_signal_handler_disconnect(widget_, destroyHandler_);
    GtkWidget* w = widget_;
    widget_ = nullptr;
    gtk_widget_destroy(w);
    g_object_unref(w);
  }
}

void View::adopt(GtkWidget* widget) {
  widget_ = widget;
  g_object_ref_sink(widget_);
  destroyHandler_ = g_signal_connect(widget_, "destroy", G_CALLBACK(&View::onDestroy), this);
}

bool View::callOut(std::function<void()> call) {
  std::weak_ptr<char> life = life_;
  if (call) call();
  return !life.expired();
}

void View::onDestroy(GtkWidget* w, gpointer self) {
  auto* v = static_cast<View*>(self);
  v->destroying_ = true;
  v->widget_ = nullptr;
  delete v;
  g_object_unref(w);
}

void replaceChild(GtkContainer* container, GtkWidget* child) {
  GList* kids = gtk_container_get_children(container);
  for (GList* k = kids; k; k = k->next) gtk_widget_destroy(GTK_WIDGET(k->data));
  g_list_free(kids);
  if (child) {
    gtk_container_add(container, child);
    gtk_widget_show_all(child);
  }
}

}  // namespace lv
