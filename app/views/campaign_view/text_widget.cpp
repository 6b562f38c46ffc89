#include "views/campaign_view/text_widget.hpp"

#include "platform/html_fragment_view.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/text_html.hpp"

namespace lv::campaign_view {

GtkWidget* buildTextWidget(const TextElement& text) { return htmlFragmentView(textWidgetHtml(text), kTextHtmlStyles); }

}  // namespace lv::campaign_view
