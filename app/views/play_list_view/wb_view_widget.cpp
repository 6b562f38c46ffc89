#include "views/play_list_view/wb_view_widget.hpp"

#include "views/campaign_view/wb_view_widget.hpp"
#include "widgets/linux_web_view.hpp"

namespace lv::play_list_view {

GtkWidget* buildWBViewWidget(const std::string& url) {
  return makeView<LinuxWebView>(campaign_view::wbViewWidgetUrl(url));
}

}  // namespace lv::play_list_view
