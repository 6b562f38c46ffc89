// The text element: a text item's HTML drawn by the shared HTML renderer (no scripts, no
// remote resources, transparent where the text draws nothing) at the size of its area.
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace lv::campaign_view {

struct TextElement;

// A new element (floating); the element table's text slot.
GtkWidget* buildTextWidget(const TextElement& text);

}  // namespace lv::campaign_view
