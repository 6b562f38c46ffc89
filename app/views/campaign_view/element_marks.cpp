#include "views/campaign_view/element_marks.hpp"

#include <gtk/gtk.h>

#include <cmath>

namespace lv::campaign_view {

namespace {
constexpr double kGrey = 0.62;

gboolean drawMark(GtkWidget* w, cairo_t* cr, gpointer style) {
  drawBrokenImageMark(cr, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w),
                      static_cast<BrokenMark>(GPOINTER_TO_INT(style)));
  return FALSE;
}

gboolean drawErrorIcon(GtkWidget* w, cairo_t* cr, gpointer) {
  const double size = std::min(gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
  const double cx = gtk_widget_get_allocated_width(w) / 2.0, cy = gtk_widget_get_allocated_height(w) / 2.0;
  const double r = size * 0.45;
  cairo_set_source_rgb(cr, 0.9, 0.15, 0.15);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, size * 0.1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, cx, cy - r * 0.5);
  cairo_line_to(cr, cx, cy + r * 0.1);
  cairo_stroke(cr);
  cairo_arc(cr, cx, cy + r * 0.45, size * 0.06, 0, 2 * M_PI);
  cairo_fill(cr);
  return FALSE;
}
}  // namespace

void drawBrokenImageMark(cairo_t* cr, int width, int height, BrokenMark style) {
  if (style == BrokenMark::none) return;
  const double s = kBrokenMarkSize;
  const double x = (width - s) / 2.0, y = (height - s) / 2.0;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_set_source_rgb(cr, kGrey, kGrey, kGrey);
  cairo_set_line_width(cr, 3);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // A picture frame torn by a zigzag: left part and right part drawn apart.
  const double top = s * 0.15, bottom = s * 0.85, left = s * 0.1, right = s * 0.9;
  auto leftPart = [&] {
    cairo_move_to(cr, s * 0.5, top);
    cairo_line_to(cr, left, top);
    cairo_line_to(cr, left, bottom);
    cairo_line_to(cr, s * 0.42, bottom);
    cairo_line_to(cr, s * 0.5, s * 0.62);
    cairo_line_to(cr, s * 0.4, s * 0.42);
    cairo_close_path(cr);
  };
  auto rightPart = [&] {
    cairo_move_to(cr, s * 0.58, top);
    cairo_line_to(cr, right, top);
    cairo_line_to(cr, right, bottom);
    cairo_line_to(cr, s * 0.5, bottom);
    cairo_line_to(cr, s * 0.58, s * 0.62);
    cairo_line_to(cr, s * 0.48, s * 0.42);
    cairo_close_path(cr);
  };
  leftPart();
  rightPart();
  if (style == BrokenMark::filled) {
    cairo_fill(cr);
    // A mountain and a sun cut out of the picture.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, s * 0.28, s * 0.35, s * 0.06, 0, 2 * M_PI);
    cairo_fill(cr);
  } else {
    cairo_stroke(cr);
    cairo_arc(cr, s * 0.28, s * 0.35, s * 0.06, 0, 2 * M_PI);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

GtkWidget* brokenImageMarkNew(BrokenMark style) {
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(drawMark), GINT_TO_POINTER(static_cast<int>(style)));
  return area;
}

GtkWidget* errorIconNew(int size) {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, size, size);
  g_signal_connect(area, "draw", G_CALLBACK(drawErrorIcon), nullptr);
  return area;
}

GtkWidget* centredSpinnerNew() {
  GtkWidget* spinner = gtk_spinner_new();
  gtk_widget_set_halign(spinner, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(spinner, 36, 36);
  gtk_spinner_start(GTK_SPINNER(spinner));
  return spinner;
}

}  // namespace lv::campaign_view
