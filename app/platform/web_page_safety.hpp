// What a page shown by the player may reach on this device. No player web view opens a file:
// URL, by navigation, frame or script, so a page cannot read the local API token, the
// proof-of-play key or any other file of the user. Local pages (cached ".html" media) come from
// the player's own "lumenvia-local:" scheme instead, each allowed folder its own origin, so a
// page reaches the files beside it and nothing else: the scheme answers only a view whose own
// page lies in the same folder, and pages of other schemes cannot even show its addresses.
// No page saves a file: downloads end as they start.
#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebView WebKitWebView;

namespace lv {

// Serves "lumenvia-local://<root>/<path>" from the allowed folders; anything else is not found.
void registerLocalPageScheme(WebKitWebContext* context);
// The player navigates `view` to url: a local page there is served to it, whatever the view
// showed before. Called before every load the player starts.
void localPageAskedFor(WebKitWebView* view, const std::string& url);
// Ends every download of the context's pages as it starts, so that no page saves a file on
// this device.
void refuseDownloads(WebKitWebContext* context);
// Turns off every way for a page to reach file: URLs.
void closeFileAccess(WebKitSettings* settings);
// Whether a frame of a player page may navigate to this address: web, data, blob, about and
// local-page addresses; never file: or any other scheme.
bool pageNavigationAllowed(const std::string& uri);

}  // namespace lv
