// A signage screen has nobody in front of it to close a window: the web engine opens none of
// its own over the screen. What a page asks of it is answered by the player at once, with a
// line in the debug log:
//  - printing, file choosers, sign-in (HTTP authentication and client certificates), colour
//    choosers, desktop notifications and its own context menu are refused;
//  - a page's full screen stays inside the page's own area, the player's window as it was;
//  - tooltips never open, files dropped onto a page are not taken, and a drag a page starts
//    ends at once (its drag image would be a window of its own over the screen);
//  - a form's option menu opens inside the page's area (platform/web_option_menu.hpp).
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace lv {

// Answers all of the above for the view's pages, from now on.
void refuseEngineWindows(WebKitWebView* view);
// The origin of the view's page as the log names it ("a page" when it has none): its path and
// query may carry what the log should not hold.
std::string loggedPageOrigin(WebKitWebView* view);

}  // namespace lv
