#include "widgets/text_widget.hpp"

#include <algorithm>

namespace lv {

namespace {

PangoAttrList* attributesFor(const TextStyle& style) {
  PangoAttrList* list = pango_attr_list_new();
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, style.monospace ? "Monospace" : "Sans");
  pango_font_description_set_weight(font, static_cast<PangoWeight>(std::clamp(style.weight, 100, 1000)));
  pango_font_description_set_absolute_size(font, std::max(1.0, style.size) * PANGO_SCALE);
  pango_attr_list_insert(list, pango_attr_font_desc_new(font));
  pango_font_description_free(font);
  auto channel = [&](int shift) { return static_cast<guint16>(((style.colour >> shift) & 0xFF) * 257); };
  pango_attr_list_insert(list, pango_attr_foreground_new(channel(16), channel(8), channel(0)));
  if (style.letterSpacing != 0)
    pango_attr_list_insert(list, pango_attr_letter_spacing_new(static_cast<int>(style.letterSpacing * PANGO_SCALE)));
  return list;
}

}  // namespace

void applyTextStyle(GtkLabel* label, const TextStyle& style) {
  PangoAttrList* list = attributesFor(style);
  gtk_label_set_attributes(label, list);
  pango_attr_list_unref(list);
  gtk_label_set_xalign(label, style.xalign);
  gtk_label_set_justify(label, style.xalign < 0.25f   ? GTK_JUSTIFY_LEFT
                               : style.xalign > 0.75f ? GTK_JUSTIFY_RIGHT
                                                      : GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(label, style.wrap);
  if (style.wrap) gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
}

GtkWidget* styledLabel(const std::string& text, const TextStyle& style) {
  GtkWidget* label = gtk_label_new(text.c_str());
  applyTextStyle(GTK_LABEL(label), style);
  return label;
}

double textWidth(GtkWidget* anyWidget, const std::string& text, const TextStyle& style) {
  PangoLayout* layout = gtk_widget_create_pango_layout(anyWidget, text.c_str());
  PangoAttrList* list = attributesFor(style);
  pango_layout_set_attributes(layout, list);
  pango_attr_list_unref(list);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return width;
}

double sizeToFit(GtkWidget* anyWidget, const std::string& text, const TextStyle& style, double maxWidth) {
  double width = textWidth(anyWidget, text, style);
  if (width <= maxWidth || width <= 0) return style.size;
  // Letter spacing does not shrink with the glyphs, so shrink step by step until it fits.
  TextStyle smaller = style;
  smaller.size = style.size * maxWidth / width;
  while (smaller.size > 1 && textWidth(anyWidget, text, smaller) > maxWidth) smaller.size *= 0.95;
  return smaller.size;
}

SimpleText::SimpleText(std::string text, double fontSize, int fontWeight) {
  TextStyle style;
  style.size = fontSize;
  style.weight = fontWeight;
  adopt(styledLabel(text, style));
}

}  // namespace lv
