// A QR code of a text, drawn black on white with whole-pixel modules centred in its area.
#pragma once

#include <qrencode.h>

#include <memory>
#include <string>

#include "views/view.hpp"

namespace lv {

class QrCodeView : public View {
 public:
  QrCodeView(const std::string& text, int size);
  // Modules per side; 0 when the text could not be encoded.
  int modules() const;

 private:
  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  void draw(GtkWidget* widget, cairo_t* cr) const;
  std::shared_ptr<QRcode> code_;
};

}  // namespace lv
