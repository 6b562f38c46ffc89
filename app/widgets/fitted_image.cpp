#include "widgets/fitted_image.hpp"

#include <algorithm>
#include <cmath>

namespace lv {

PixbufPtr loadImageFile(const std::string& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return nullptr;
  return PixbufPtr(pixbuf, g_object_unref);
}

FittedImage::FittedImage(PixbufPtr picture, FitOptions options) : picture_(std::move(picture)), options_(options) {
  GtkWidget* area = gtk_drawing_area_new();
  if (options_.boxWidth > 0 && options_.boxHeight > 0)
    gtk_widget_set_size_request(area, static_cast<int>(std::lround(options_.boxWidth)),
                                static_cast<int>(std::lround(options_.boxHeight)));
  g_signal_connect(area, "draw", G_CALLBACK(&FittedImage::onDraw), this);
  adopt(area);
}

gboolean FittedImage::onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  static_cast<FittedImage*>(self)->draw(widget, cr);
  return FALSE;
}

void FittedImage::draw(GtkWidget* widget, cairo_t* cr) {
  if (!picture_) return;
  const double areaWidth = gtk_widget_get_allocated_width(widget);
  const double areaHeight = gtk_widget_get_allocated_height(widget);
  const double pictureWidth = gdk_pixbuf_get_width(picture_.get());
  const double pictureHeight = gdk_pixbuf_get_height(picture_.get());
  if (areaWidth <= 0 || areaHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return;
  const double k = std::min(areaWidth / pictureWidth, areaHeight / pictureHeight);
  const int width = std::max(1, static_cast<int>(std::lround(pictureWidth * k)));
  const int height = std::max(1, static_cast<int>(std::lround(pictureHeight * k)));
  if (!scaled_ || gdk_pixbuf_get_width(scaled_.get()) != width || gdk_pixbuf_get_height(scaled_.get()) != height) {
    GdkPixbuf* s = gdk_pixbuf_scale_simple(picture_.get(), width, height, GDK_INTERP_BILINEAR);
    if (!s) return;
    scaled_ = PixbufPtr(s, g_object_unref);
  }
  const double x = std::floor((areaWidth - width) * options_.xalign);
  const double y = std::floor((areaHeight - height) / 2);
  if (options_.whiteTint) {
    cairo_surface_t* shape = gdk_cairo_surface_create_from_pixbuf(scaled_.get(), 1, nullptr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_mask_surface(cr, shape, x, y);
    cairo_surface_destroy(shape);
  } else {
    gdk_cairo_set_source_pixbuf(cr, scaled_.get(), x, y);
    cairo_paint(cr);
  }
}

}  // namespace lv
