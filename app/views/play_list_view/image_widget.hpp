// The playlist screen's image element: the local picture file scaled to cover the element's
// whole area (cropped where its shape differs), faded in over 500 ms. A file that cannot be
// decoded shows nothing.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace lv::play_list_view {

// A new element (floating). The aspect ratio does not narrow the picture.
GtkWidget* buildImageWidget(const std::string& path, double aspectRatio);

}  // namespace lv::play_list_view
