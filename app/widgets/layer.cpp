#include "widgets/layer.hpp"

namespace lv {

Layer::Layer(GtkWidget* child, const char* name) {
  GtkWidget* o = gtk_overlay_new();
  gtk_widget_set_name(o, name);
  if (child) gtk_container_add(GTK_CONTAINER(o), child);
  adopt(o);
}

}  // namespace lv
