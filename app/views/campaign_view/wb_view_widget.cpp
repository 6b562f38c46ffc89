#include "views/campaign_view/wb_view_widget.hpp"

#include "core/text.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "widgets/linux_web_view.hpp"

namespace lv::campaign_view {

std::string wbViewWidgetUrl(const std::string& url) {
  if (startsWith(url, "http://") || startsWith(url, "https://")) return url;
  return "file://" + url;
}

GtkWidget* buildWBViewWidget(const WebElement& element) {
  return makeView<LinuxWebView>(wbViewWidgetUrl(element.url), element.playback, element.onStop);
}

}  // namespace lv::campaign_view
