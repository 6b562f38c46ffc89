// A screen layer of the root stack: an overlay whose main child is the layer below; the
// layer adds its own content above it.
#pragma once

#include "views/view.hpp"

namespace lv {

class Layer : public View {
 public:
  explicit Layer(GtkWidget* child, const char* name);
  GtkOverlay* overlay() const { return GTK_OVERLAY(widget()); }
};

}  // namespace lv
