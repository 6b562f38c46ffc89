#include "views/campaign_view/wb_view_widget.hpp"

#include "core/text.hpp"
#include "utils/local_media_path.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "widgets/linux_web_view.hpp"

namespace lv::campaign_view {

std::string wbViewWidgetUrl(const std::string& url) {
  if (startsWith(url, "http://") || startsWith(url, "https://")) return url;
  // A local page is shown from its folder under the player's own scheme; a path outside the
  // folders that content may use keeps its file: form, which no web view opens, so the element
  // reports the page as unavailable.
  if (auto local = localPageUrl(url)) return *local;
  return "file://" + url;
}

GtkWidget* buildWBViewWidget(const WebElement& element) {
  return makeView<LinuxWebView>(wbViewWidgetUrl(element.url), element.playback, element.onStop, element.onEnded);
}

}  // namespace lv::campaign_view
