// Whether someone is typing into web content: a page of a browser view reports each focus
// change of its editable elements (text fields, text areas, content marked editable), in every
// frame, and the view counts while it has the keyboard focus of its window.
#pragma once

#include <gtk/gtk.h>

namespace lv {

// Starts following the editable focus of the view's pages; called once per browser view,
// before its first load.
void followEditableFocus(GtkWidget* webView);

// True while a followed view has the keyboard focus and an editable element of its page has
// the focus inside it.
bool editableWebContentFocused();

}  // namespace lv
