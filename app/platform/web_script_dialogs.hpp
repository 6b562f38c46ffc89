// A signage screen has nobody in front of it to close a dialog: pages never open one. alert()
// returns at once, confirm() answers false, prompt() answers null, and a page's question before
// it is left lets the player move on; each dialog's kind and text go to the debug log instead.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace lv {

// Dialog texts are cut to this many characters in the log.
inline constexpr size_t kLoggedDialogTextLength = 500;

// Answers every script dialog of the view's pages itself, from now on.
void refuseScriptDialogs(WebKitWebView* view);

}  // namespace lv
