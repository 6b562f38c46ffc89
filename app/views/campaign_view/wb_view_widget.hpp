// The zone's web page element: a web page element for an http(s) URL, or for a local file in
// one of the folders that content may use, shown under the player's own "lumenvia-local:" scheme.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace lv::campaign_view {

struct WebElement;

// The URL the element shows for a media URL or local path.
std::string wbViewWidgetUrl(const std::string& url);
// The element table's web page slot.
GtkWidget* buildWBViewWidget(const WebElement& element);

}  // namespace lv::campaign_view
