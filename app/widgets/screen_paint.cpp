#include "widgets/screen_paint.hpp"

namespace lv {

namespace {
gboolean paintBlack(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  return FALSE;  // the children are drawn after this
}
}  // namespace

GtkWidget* blackArea(GtkWidget* child) {
  GtkWidget* box = gtk_event_box_new();
  gtk_widget_set_app_paintable(box, TRUE);
  g_signal_connect(box, "draw", G_CALLBACK(paintBlack), nullptr);
  if (child) gtk_container_add(GTK_CONTAINER(box), child);
  return box;
}

void styleWidget(GtkWidget* widget, const std::string& declarations) {
  styleWidgetRules(widget, "* { " + declarations + " }");
}

void styleWidgetRules(GtkWidget* widget, const std::string& rules) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, rules.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void setAccessible(GtkWidget* widget, const std::string& name, AtkRole role) {
  AtkObject* a = gtk_widget_get_accessible(widget);
  if (!a) return;
  atk_object_set_name(a, name.c_str());
  if (role != ATK_ROLE_INVALID) atk_object_set_role(a, role);
}

}  // namespace lv
