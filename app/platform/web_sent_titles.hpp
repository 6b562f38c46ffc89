// Long titles that the player's own page scripts set, kept where a page cannot reach them.
//
// The engine hands the player only the first kEngineTitleCut units of a title, so a longer one
// is read again from the page; by then the script that set it may have set another. Those
// scripts announce each long title they set; a script of the player's own, in the script world
// the page cannot see, keeps the last few of them as they stood in the document, and the read
// looks there and at the title now. The read returns at most one title of at most
// kMaxPageTitleLength units, whatever the page holds.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace lv {

// Keeps the announced titles of the view's pages; called once per browser view, before its first load.
void keepSentTitles(GtkWidget* webView);
// The script world that keeps them and in which wholeTitleReadScript runs.
const char* sentTitlesWorld();
// JavaScript (for the page's own world) that announces the title just set from `variable`
// when it is long enough to be cut.
std::string announceSentTitleScript(const std::string& variable);
// JavaScript for sentTitlesWorld(): the title now or a kept one that begins with `begins` and
// is within the bound, or null.
std::string wholeTitleReadScript(const std::string& begins);

}  // namespace lv
