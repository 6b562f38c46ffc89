// The drawing side of a zone loop: turns the item at the loop's index into one media element
// (chosen by media type), with stable identities, the builder cache for pages, texts and
// shapes, sticker resolution, SVG preparation and data-feed binding. Free of GTK itself: the
// element builders it returns call the media elements (MediaElements) and the composition
// layout when they run.
#pragma once

#include <optional>
#include <string>

#include "views/campaign_view/element_recipe.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/video_playlist_widget_state.hpp"

namespace lv::campaign_view {

class ZoneDrawing {
 public:
  explicit ZoneDrawing(VideoPlaylistWidgetState& loop) : loop_(loop) {}

  // What the zone shows now (an empty zone shows its message).
  ZoneFrame frame();
  // The local picture file the next item shows, when it is a plain image item.
  std::optional<std::string> upcomingPicture();
  // shown: the item to draw (an advertising item's creative); item: the resolved item.
  ElementRecipe _buildMediaWidget(const MediaItemPtr& shown, const MediaItemPtr& item);
  std::string _mediaWidgetCacheKey(const std::string& kind, const MediaItem& item, const std::string& source) const;
  ElementRecipe _buildStickerWidget(const MediaItemPtr& item);
  bool hasFeedBinding(const MediaItem& item) const;

 private:
  ElementRecipe cached(const std::string& key, const std::string& kind, ElementBuilder builder);
  ElementRecipe video(const MediaItem& shown, const std::string& url) const;
  ElementRecipe image(const MediaItemPtr& shown, const std::string& url, bool feedBound) const;
  ElementRecipe message(const std::string& text) const;

  VideoPlaylistWidgetState& loop_;
};

// The local picture file a plain image item shows, when it can be decoded before its turn (not
// an advertising item, a nested campaign, a data-feed-bound item or a network or data source).
std::optional<std::string> preparablePictureFile(const MediaItem& item);

// What a web-application page of the loop's current item is played as.
AppPlayback _appPlaybackFor(const VideoPlaylistWidgetState& loop, const MediaItem& item);

}  // namespace lv::campaign_view
