// A decoded picture drawn scaled to fit its area without distortion.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>

#include "views/view.hpp"

namespace lv {

using PixbufPtr = std::shared_ptr<GdkPixbuf>;

// Decodes an image file; none when it is missing or cannot be decoded.
PixbufPtr loadImageFile(const std::string& path);

struct FitOptions {
  double boxWidth = 0;    // size the element asks for; 0 takes whatever area it is given
  double boxHeight = 0;
  float xalign = 0.5f;    // where the picture sits across its area when narrower
  bool whiteTint = false; // draw the picture's shape in white
};

class FittedImage : public View {
 public:
  FittedImage(PixbufPtr picture, FitOptions options);
  const PixbufPtr& picture() const { return picture_; }

 private:
  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  void draw(GtkWidget* widget, cairo_t* cr);

  PixbufPtr picture_;
  FitOptions options_;
  PixbufPtr scaled_;  // the picture at the size last drawn
};

}  // namespace lv
