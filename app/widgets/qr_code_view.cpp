#include "widgets/qr_code_view.hpp"

#include <qrencode.h>

#include <algorithm>
#include <cmath>

namespace lv {

QrCodeView::QrCodeView(const std::string& text, int size) {
  if (QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M)) code_.reset(code, QRcode_free);
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, size, size);
  g_signal_connect(area, "draw", G_CALLBACK(&QrCodeView::onDraw), this);
  adopt(area);
}

int QrCodeView::modules() const { return code_ ? code_->width : 0; }

gboolean QrCodeView::onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  static_cast<QrCodeView*>(self)->draw(widget, cr);
  return FALSE;
}

void QrCodeView::draw(GtkWidget* widget, cairo_t* cr) const {
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (!code_ || code_->width <= 0) return;
  const int n = code_->width;
  const double side = std::min(width, height);
  // Whole pixels per module keep the edges sharp; the rest of the area is a white margin.
  double module = std::floor(side / n);
  if (module < 1) module = side / n;
  const double x0 = std::floor((width - module * n) / 2);
  const double y0 = std::floor((height - module * n) / 2);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (code_->data[y * n + x] & 1) cairo_rectangle(cr, x0 + x * module, y0 + y * module, module, module);
  cairo_fill(cr);
}

}  // namespace lv
