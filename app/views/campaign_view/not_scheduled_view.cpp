#include "views/campaign_view/not_scheduled_view.hpp"

#include <algorithm>

#include "core/paths.hpp"

namespace lv::campaign_view {

namespace {

gboolean drawBackground(GtkWidget* w, cairo_t* cr, gpointer data) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  auto* pixbuf = static_cast<GdkPixbuf*>(data);
  if (!pixbuf) return FALSE;
  const double width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  const double pw = gdk_pixbuf_get_width(pixbuf), ph = gdk_pixbuf_get_height(pixbuf);
  // Cover: scale to fill both sides, keep proportions, crop what is outside.
  const double scale = std::max(width / pw, height / ph);
  cairo_translate(cr, (width - pw * scale) / 2, (height - ph * scale) / 2);
  cairo_scale(cr, scale, scale);
  gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
  cairo_paint(cr);
  return FALSE;
}

GtkWidget* statusText(const char* text, int size, int weight) {
  GtkWidget* label = gtk_label_new(nullptr);
  gchar* markup = g_markup_printf_escaped("<span foreground=\"white\" font=\"%dpx\" weight=\"%d\">%s</span>", size,
                                          weight, text);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  return label;
}

GtkWidget* statusImage(const std::string& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), 90, 90, nullptr);
  GtkWidget* image = pixbuf ? gtk_image_new_from_pixbuf(pixbuf) : gtk_image_new();
  if (pixbuf) g_object_unref(pixbuf);
  gtk_widget_set_size_request(image, 90, 90);
  return image;
}

}  // namespace

std::string NotScheduledView::assetPath(const std::string& relative) {
  return joinPath(Paths::get().executableDir, relative);
}

NotScheduledView::NotScheduledView() {
  GtkWidget* overlay = gtk_overlay_new();
  GtkWidget* background = gtk_drawing_area_new();
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(assetPath("assets/images/background.png").c_str(), nullptr);
  g_signal_connect_data(background, "draw", G_CALLBACK(drawBackground), pixbuf,
                        [](gpointer p, GClosure*) {
                          if (p) g_object_unref(p);
                        },
                        GConnectFlags(0));
  gtk_container_add(GTK_CONTAINER(overlay), background);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(column), statusImage(assetPath("assets/images/Browser.png")), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), statusText("Campaign Not Scheduled", 24, 700), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), statusText("Campaign is not scheduled to play at this time.", 13, 400), FALSE,
                     FALSE, 0);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), column);
  adopt(overlay);
}

}  // namespace lv::campaign_view
