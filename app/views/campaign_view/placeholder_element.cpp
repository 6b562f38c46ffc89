// Neutral elements: a grey box naming the element, and centred text.
#include <gtk/gtk.h>

#include "views/campaign_view/media_elements.hpp"

namespace lv::campaign_view {

namespace {

struct Texts {
  std::string title;
  std::string detail;
  bool box;  // grey box behind the text
};

void drawCentred(cairo_t* cr, GtkWidget* w, const std::string& text, double size, double y, bool bold) {
  PangoLayout* layout = gtk_widget_create_pango_layout(w, nullptr);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, gtk_widget_get_allocated_width(w) * PANGO_SCALE);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.c_str(), -1);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  cairo_move_to(cr, 0, y - th / 2.0);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

gboolean onDraw(GtkWidget* w, cairo_t* cr, gpointer data) {
  auto* t = static_cast<Texts*>(data);
  const double h = gtk_widget_get_allocated_height(w);
  if (t->box) {
    cairo_set_source_rgb(cr, 0.23, 0.23, 0.25);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
  } else {
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  }
  if (t->detail.empty()) {
    drawCentred(cr, w, t->title, 16, h / 2, !t->box ? false : true);
  } else {
    drawCentred(cr, w, t->title, 16, h / 2 - 12, true);
    drawCentred(cr, w, t->detail, 12, h / 2 + 12, false);
  }
  return FALSE;
}

GtkWidget* textArea(Texts texts) {
  GtkWidget* area = gtk_drawing_area_new();
  auto* data = new Texts(std::move(texts));
  g_signal_connect_data(area, "draw", G_CALLBACK(onDraw), data,
                        [](gpointer d, GClosure*) { delete static_cast<Texts*>(d); }, GConnectFlags(0));
  return area;
}

}  // namespace

GtkWidget* buildPlaceholder(const std::string& title, const std::string& detail) {
  return textArea({title, detail, true});
}

GtkWidget* buildCentredText(const std::string& message) { return textArea({message, "", false}); }

}  // namespace lv::campaign_view
