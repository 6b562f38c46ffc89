// Text on the screens: Pango-styled labels and the white centred status text.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "views/view.hpp"

namespace lv {

struct TextStyle {
  double size = 14;             // logical pixels
  int weight = 400;             // 100..900
  uint32_t colour = 0xFFFFFF;   // 0xRRGGBB
  double letterSpacing = 0;     // logical pixels between characters
  bool monospace = false;
  float xalign = 0.5f;          // 0 left, 0.5 centred (lines are justified the same way)
  bool wrap = true;
};

// A label showing the text in the style.
GtkWidget* styledLabel(const std::string& text, const TextStyle& style);
void applyTextStyle(GtkLabel* label, const TextStyle& style);

// The width in logical pixels that the text takes in the style on one line.
double textWidth(GtkWidget* anyWidget, const std::string& text, const TextStyle& style);

// The style's size, made smaller (never larger) so that the text fits the width on one line.
double sizeToFit(GtkWidget* anyWidget, const std::string& text, const TextStyle& style, double maxWidth);

// White text at the given size and weight, centred.
class SimpleText : public View {
 public:
  SimpleText(std::string text, double fontSize, int fontWeight);
};

}  // namespace lv
