// The HTML a text item is drawn from: the item's own HTML (with camel-case CSS property names
// made standard) or a paragraph of its plain text styled by its settings, centred in a box.
#pragma once

#include <string>

namespace lv::campaign_view {

struct TextElement;

// Style rules for text HTML: no margins or paddings on div and p.
extern const char* const kTextHtmlStyles;

// "fontSize:", "fontFamily:", "textAlign:" and "textShadow:" written as CSS properties.
std::string _normalizeHtmlCss(const std::string& html);
// The item's HTML when it has some, else a styled paragraph of its text (inserted as it is).
std::string _getBodyInner(const TextElement& text);
// The whole fragment: the body centred in a full-size flex box.
std::string textWidgetHtml(const TextElement& text);

}  // namespace lv::campaign_view
