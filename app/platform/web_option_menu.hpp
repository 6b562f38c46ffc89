// A visitor at a kiosk still picks from a form's list (<select>): its options open in a popover
// drawn inside the player's window and inside the page's own area, beside the list, never as a
// menu window of the engine's own that could reach over other zones or outlive the page. A tap
// on an option picks it; a tap elsewhere closes the list; the list goes with its page.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace lv {

// Margin kept free between the popover and the edges of the page's area (logical pixels).
inline constexpr int kOptionMenuMargin = 4;

// Shows the view's option menus that way, from now on.
void keepOptionMenusInPage(WebKitWebView* view);

}  // namespace lv
