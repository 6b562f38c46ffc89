// Whether someone is typing into web content: the engine's editor state of a browser view, and
// a script of the player's own in every frame of its pages (out of the pages' reach), tell
// when an editable element (text field, text area, content marked editable) has the focus; the
// view counts while it has the keyboard focus of its window.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>

namespace lv {

// Starts following the editable focus of the view's pages; called once per browser view,
// before its first load.
void followEditableFocus(GtkWidget* webView);

// True while a followed view has the keyboard focus and an editable element of its page has
// the focus inside it.
bool editableWebContentFocused();

// The script world in which the player follows the focus of pages: the page's scripts see
// neither the script nor its channel, cannot post to it, and cannot change what the script reads
// (its own DOM prototypes, Math and Date).
inline constexpr const char* kEditableFocusWorld = "lumenvia-editable-focus";
// At most this many frames of one view are kept as holding an editable focus.
inline constexpr size_t kMostEditableFramesPerView = 64;
// The frames kept so far, over all followed views.
size_t editableFocusFramesKept();

}  // namespace lv
