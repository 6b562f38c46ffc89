#include "views/campaign_view/media_elements.hpp"

#include "views/campaign_view/image_widget.hpp"
#include "views/campaign_view/sticker_html_widget.hpp"
#include "views/campaign_view/sticker_source.hpp"
#include "views/campaign_view/sticker_svg_content.hpp"
#include "views/campaign_view/svg_text_operations.hpp"
#include "views/campaign_view/svg_widget.hpp"
#include "views/campaign_view/text_widget.hpp"
#include "views/campaign_view/video_player_widget.hpp"
#include "views/campaign_view/wb_view_widget.hpp"
#include "views/view.hpp"
#include "widgets/configured_empty_state.hpp"
#include "widgets/feed_bound.hpp"

namespace lv::campaign_view {

MediaElements MediaElements::defaults() {
  MediaElements e;
  e.video = buildVideoPlayerWidget;
  e.updateVideo = updateVideoPlayerWidget;
  e.image = buildImageWidget;
  e.webView = buildWBViewWidget;
  e.svg = buildSvgWidget;
  e.stickerHtml = buildStickerHtmlWidget;
  e.stickerSvg = [](const StickerSvgElement& s) { return _buildStickerSvgContent(s.svg, s.identity); };
  e.text = buildTextWidget;
  e.emptyZone = [](const std::string& message) {
    return makeView<ConfiguredEmptyState>([message] { return buildCentredText(message); });
  };
  e.centredText = [](const std::string& message) { return buildCentredText(message); };
  e.isFeedBinding = [](const ordered_json& dataFeed) { return FeedBinding::fromJson(dataFeed).has_value(); };
  e.feedBound = [](const FeedBoundElement& f) -> GtkWidget* {
    auto binding = FeedBinding::fromJson(f.dataFeed);
    if (!binding) return f.build(f.fallback);
    return makeView<FeedBound>(std::move(*binding), f.itemId, f.fallback, f.build);
  };
  e.normalizeSvgForParser = _normalizeSvgForParser;
  e.expandSvgViewBoxForStroke = _expandSvgViewBoxForStroke;
  e.normalizeLocalMediaPath = _normalizeLocalMediaPath;
  return e;
}

MediaElements& MediaElements::instance() {
  static MediaElements elements = defaults();
  return elements;
}

}  // namespace lv::campaign_view
