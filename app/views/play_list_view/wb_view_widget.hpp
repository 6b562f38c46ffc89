// The playlist screen's web page element: a web view on the URL when it is an http(s) URL,
// else on the local file; without page SDK (no playback provider, no stop hook).
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace lv::play_list_view {

// A new element (floating).
GtkWidget* buildWBViewWidget(const std::string& url);

}  // namespace lv::play_list_view
