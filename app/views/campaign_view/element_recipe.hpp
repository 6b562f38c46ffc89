// One element a zone is about to show: its identity and how to build it. An element with the
// identity already on screen is kept (updated in place when it can be), so a redraw neither
// reloads a page nor reopens a video; a new identity builds a new element.
#pragma once

#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace lv::campaign_view {

struct ElementRecipe {
  std::string kind;  // "video", "image", "web", "svg", "sticker", "text", "composition", "message", "empty"
  std::string identity;
  std::function<GtkWidget*()> build;
  // For elements without an identity of their own: takes the new values into the element on
  // screen. Unset: the element on screen stays as it is.
  std::function<void(GtkWidget*)> update;
};

// What a zone draws: its element, whether it goes through the transition switcher and with
// which transition setting, and the zone's target opacity.
struct ZoneFrame {
  ElementRecipe element;
  bool switched = false;
  std::string rawTransition = "none";
  double opacity = 1.0;
};

}  // namespace lv::campaign_view
