// Default entry point: a black screen with the product name in the middle.
#include <gtk/gtk.h>

#include "app_entry.hpp"

namespace lv {

Task<void> appMain(AppHost& host) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), "<span foreground=\"white\" size=\"xx-large\">Lumenvia</span>");
  gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
  gtk_widget_show(label);
  gtk_container_add(host.root(), label);
  co_return;
}

}  // namespace lv
