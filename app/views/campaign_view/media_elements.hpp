// The media elements a zone draws its items with. Each slot builds one element (a new GTK
// widget, floating or owned by a View) from what the zone hands it; the zone owns the widget
// from then on and destroys it when the element leaves. MediaElements::instance() starts with
// the real elements (video, image, SVG, sticker, text, web page, data-feed binding). Tests may
// replace any slot.
//
// Callbacks handed to an element stay safe to call after the zone is gone (they do nothing).
// Every element says on its widget whether it shows its content (platform/content_shown.hpp):
// a zone counts as played only what its elements showed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "services/app_sdk.hpp"

typedef struct _GtkWidget GtkWidget;

namespace lv {

namespace campaign_view {

struct VideoElement {
  std::string url;   // "http(s)://..." or a local path
  double volume;     // the settings' volume / 100 (1.0 without one); the element clamps it
  bool triggered;    // the zone plays trigger content
};

struct ImageElement {
  std::string source;              // "data:image...", "http(s)://..." or a local path
  std::function<void()> onFailure;  // a local file that fails its header test: call once, after a frame
};

struct WebElement {
  std::string url;
  std::function<AppPlayback()> playback;                    // unset: no playback provider
  std::function<void(long long delayMs, bool flag)> onStop;  // unset: no stop callback
  std::function<void()> onEnded;  // the page was ended before its item's end (unset: not told)
};

struct TextElement {
  std::string html;  // the settings' "html"; empty when none or when the text is feed-bound
  std::string text;
  OptInt fontSize;
  OptText fontFamily;
  OptText fill;
  OptInt strokeWidth;
  OptInt shadowBlur;
};

struct StickerHtmlElement {
  std::string source;      // URL, "file://" URL, path, or empty
  std::string inlineHtml;  // may be empty
};

struct StickerSvgElement {
  std::string svg;
  std::string identity;
};

// An element bound to a live data feed: draws build(value) for each value it receives.
struct FeedBoundElement {
  ordered_json dataFeed;  // the item's binding map
  std::string itemId;     // empty when none
  std::string fallback;
  std::function<GtkWidget*(const std::string& value)> build;
};

struct MediaElements {
  std::function<GtkWidget*(const VideoElement&)> video;
  // Gives a video element on screen (made by `video`) the values of a redraw under the same
  // identity: another URL reopens it. Unset: the element keeps its first values.
  std::function<void(GtkWidget*, const VideoElement&)> updateVideo;
  std::function<GtkWidget*(const ImageElement&)> image;
  std::function<GtkWidget*(const WebElement&)> webView;
  std::function<GtkWidget*(const std::string& svgText)> svg;
  std::function<GtkWidget*(const StickerHtmlElement&)> stickerHtml;
  std::function<GtkWidget*(const StickerSvgElement&)> stickerSvg;
  std::function<GtkWidget*(const TextElement&)> text;
  // The empty-zone message inside the configured empty state (black while messages are hidden).
  std::function<GtkWidget*(const std::string& message)> emptyZone;
  // A centred explanatory text ("Web app URL missing", a composition without layers).
  std::function<GtkWidget*(const std::string& message)> centredText;

  // Data-feed binding: whether an item's binding map parses as a binding, and the element
  // that follows it. Unset: no item is bound (every element shows its fallback value).
  std::function<bool(const ordered_json& dataFeed)> isFeedBinding;
  std::function<GtkWidget*(const FeedBoundElement&)> feedBound;

  // SVG text operations of the static media elements (unset: text passes unchanged).
  std::function<std::string(const std::string&)> normalizeSvgForParser;
  std::function<std::string(const std::string&)> expandSvgViewBoxForStroke;
  // A sticker source as a local path: trimmed; empty gives none; "file://" gives its path.
  std::function<std::optional<std::string>(const std::string&)> normalizeLocalMediaPath;

  static MediaElements& instance();
  // The real elements and the placeholders (what instance() starts with).
  static MediaElements defaults();
};

// The slots with their defaults, for callers that must not see an unset function.
GtkWidget* buildPlaceholder(const std::string& title, const std::string& detail);
GtkWidget* buildCentredText(const std::string& message);

}  // namespace campaign_view
}  // namespace lv
