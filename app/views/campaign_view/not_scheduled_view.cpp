#include "views/campaign_view/not_scheduled_view.hpp"

#include <algorithm>

#include "utils/asset_path.hpp"
#include "widgets/center_image_widget.hpp"
#include "widgets/fitted_image.hpp"
#include "widgets/text_widget.hpp"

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

}  // namespace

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
  gtk_box_pack_start(GTK_BOX(column), makeView<CustomImageWidget>("assets/images/Browser.png"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), makeView<SimpleText>("Campaign Not Scheduled", 24, 700), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), makeView<SimpleText>("Campaign is not scheduled to play at this time.", 13, 400),
                     FALSE, FALSE, 0);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), column);
  adopt(overlay);
}

}  // namespace lv::campaign_view
