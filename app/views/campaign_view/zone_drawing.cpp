#include "views/campaign_view/zone_drawing.hpp"

#include <functional>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "models/compaign_ads.hpp"
#include "models/compaign_registry.hpp"
#include "services/data_feed_binding.hpp"
#include "views/campaign_view/image_source.hpp"
#include "views/campaign_view/media_kinds.hpp"
#include "views/campaign_view/nested_zones_view.hpp"
#include "views/campaign_view/sticker_source.hpp"
#include "views/campaign_view/svg_preparation.hpp"

namespace lv::campaign_view {

namespace {

MediaElements& elements() { return MediaElements::instance(); }

bool boundToFeed(const MediaItem& item) {
  const MediaElements& e = elements();
  return item.dataFeed && e.isFeedBinding && e.feedBound && e.isFeedBinding(*item.dataFeed);
}

std::string settingText(const MediaItem& item, OptText Settings::*field) {
  return item.settings && (item.settings.get()->*field) ? *(item.settings.get()->*field) : "";
}

// Builds an element through the data-feed binding when the item has one, else build(fallback).
GtkWidget* feedBound(const MediaItem& item, bool bound, const std::string& fallback,
                     const std::function<GtkWidget*(const std::string&)>& build) {
  if (!bound) return build(fallback);
  return elements().feedBound(FeedBoundElement{*item.dataFeed, item.id.value_or(""), fallback, build});
}

}  // namespace

bool ZoneDrawing::hasFeedBinding(const MediaItem& item) const { return boundToFeed(item); }

ZoneFrame ZoneDrawing::frame() {
  ZoneFrame f;
  f.opacity = loop_.opacity;
  const VideoPlaylistWidget& w = loop_.widget();
  if (w.mediaItems.empty()) {
    std::string text = "Zone " + w.zoneId + ": No media items.";
    f.element = ElementRecipe{"empty", "#empty:" + text, [text] { return elements().emptyZone(text); }, {}};
    return f;
  }
  if (loop_.mediaIndex < 0 || loop_.mediaIndex >= static_cast<int>(w.mediaItems.size())) loop_.mediaIndex = 0;
  MediaItemPtr item = loop_.resolvedItemAt(loop_.mediaIndex);
  MediaItemPtr shown = loop_.isAd(*item) ? loop_.env().adPlaybackMedia(item) : item;
  f.element = _buildMediaWidget(shown, item);
  const std::string type = mediaTypeOf(*shown);
  const bool plain = type == "text" || type == "text/html" || type == "sticker" || type == "shape" ||
                     type == "web_app_instance" || (type == "content" && mediaItemIsWebAppIframe(*shown));
  f.switched = !plain;
  f.rawTransition = item->settings && item->settings->transition ? *item->settings->transition : "none";
  return f;
}

std::optional<std::string> ZoneDrawing::upcomingPicture() {
  const VideoPlaylistWidget& w = loop_.widget();
  const int n = static_cast<int>(w.mediaItems.size());
  if (n < 2 || loop_.mediaIndex < 0 || loop_.mediaIndex >= n) return std::nullopt;
  return preparablePictureFile(*loop_.resolvedItemAt((loop_.mediaIndex + 1) % n));
}

std::optional<std::string> preparablePictureFile(const MediaItem& item) {
  // Advertising creatives and data-feed values are only known at their turn.
  if (MediaItemAdExtensions::isAd(item) || isNestedCampaign(item) || boundToFeed(item)) return std::nullopt;
  if (!startsWith(mediaTypeOf(item), "image")) return std::nullopt;
  const std::string& url = mediaUrlOf(item);
  if (url.empty() || startsWith(url, "data:") || startsWith(url, "http://") || startsWith(url, "https://"))
    return std::nullopt;
  ImagePlan plan = planImageSource(url);
  if (plan.route != ImageRoute::file || !fileExists(plan.location)) return std::nullopt;
  return plan.location;
}

std::string ZoneDrawing::_mediaWidgetCacheKey(const std::string& kind, const MediaItem& item,
                                              const std::string& source) const {
  const VideoPlaylistWidget& w = loop_.widget();
  return w.campaignId.value_or("") + "_" + w.zoneId + "_" + kind + "_" + item.id.value_or("") + "_" +
         std::to_string(loop_.mediaIndex) + "_" + std::to_string(std::hash<std::string>{}(source));
}

ElementRecipe ZoneDrawing::cached(const std::string& key, const std::string& kind, ElementBuilder builder) {
  auto it = loop_.builderCache.find(key);
  if (it == loop_.builderCache.end()) it = loop_.builderCache.emplace(key, std::move(builder)).first;
  return ElementRecipe{kind, key, it->second, {}};
}

ElementRecipe ZoneDrawing::message(const std::string& text) const {
  return ElementRecipe{"message", "#message:" + text, [text] { return elements().centredText(text); }, {}};
}

ElementRecipe ZoneDrawing::video(const MediaItem& shown, const std::string& url) const {
  long long volume = shown.settings && shown.settings->volume ? *shown.settings->volume : 100;
  VideoElement v{url, static_cast<double>(volume) / 100.0, loop_.widget().isTrigger()};
  return ElementRecipe{"video", idOr(shown, "") + "_" + std::to_string(loop_.mediaIndex),
                     [v] { return elements().video(v); },
                     [v](GtkWidget* element) {
                       if (elements().updateVideo) elements().updateVideo(element, v);
                     }};
}

ElementRecipe ZoneDrawing::image(const MediaItemPtr& shown, const std::string& url, bool bindable) const {
  auto onFailure = loop_.mediaEndCallback();
  bool bound = bindable && hasFeedBinding(*shown);
  // The address can be megabytes long: the recipe, its copies and the element share one copy of
  // it, and past a few KiB the identity names it by its length and hash.
  constexpr size_t kAddressKeptInIdentity = 4096;
  std::string identity = idOr(*shown, "");
  if (bindable)
    identity += "_" + (url.size() <= kAddressKeptInIdentity
                           ? url
                           : std::to_string(url.size()) + "#" + std::to_string(std::hash<std::string>{}(url)));
  auto address = std::make_shared<const std::string>(url);
  return ElementRecipe{"image", identity,
                     [shown, address, bound, onFailure] {
                       return feedBound(*shown, bound, *address, [address, onFailure](const std::string& value) {
                         // A feed cell is shown only as a web or data: image; anything else
                         // (javascript:, file:, a bare path) keeps the item's own image.
                         bool own = value == *address || FeedRules::isImageAddress(value);
                         return elements().image(ImageElement{own ? value : *address, onFailure});
                       });
                     },
                     {}};
}

ElementRecipe ZoneDrawing::_buildMediaWidget(const MediaItemPtr& shown, const MediaItemPtr& item) {
  const std::string type = mediaTypeOf(*shown);
  const std::string& url = mediaUrlOf(*shown);
  const VideoPlaylistWidget& w = loop_.widget();
  const std::function<void()> ended = loop_.pageEndedCallback();

  if (isNestedCampaign(*shown)) {
    if (w.compositionDepth >= kMaxCompositionDepth)
      return message("Composition \"" + idOr(*item, "") + "\" is nested too deeply");
    const CampaignList linkable = linkableCampaignsOf(w);
    MediaItemPtr composition = resolveCompositionMediaItem(item, linkable);
    CampaignPtr linked = findLinkedCompositionCampaign(*item, linkable);
    if (nestedZoneCount(*composition) == 0) {
      if (linked && linked->zones && !linked->zones->empty()) {
        auto copy = std::make_shared<MediaItem>();
        copy->settings = item->settings;
        copy->schedule = item->schedule;
        copy->mediaType = item->mediaType;
        copy->mediaUrl = item->mediaUrl;
        copy->id = item->id;
        copy->zones = linked->zones;
        composition = copy;
      }
    }
    if (nestedZoneCount(*composition) == 0) return message("Composition \"" + idOr(*item, "") + "\" has no layers");
    const VideoPlaylistWidgetState* parent = &loop_;
    // The layers may not link back to the campaign they were taken from.
    CampaignList inner = campaignsWithout(linkable, linked);
    return ElementRecipe{"composition", "#composition", [parent, composition, inner] {
                         return buildNestedZones(*parent, composition, inner);
                       },
                       [parent, composition, inner](GtkWidget* element) {
                         updateNestedZones(element, *parent, composition, inner);
                       }};
  }
  if (type == "text/html") {
    return cached(_mediaWidgetCacheKey("html", *shown, url), "web",
                  [url, ended] { return elements().webView(WebElement{url, {}, {}, ended}); });
  }
  if (type == "web_app_instance") {
    std::string instance = mediaItemWebAppInstanceUrl(*shown);
    if (instance.empty()) return message("Web app URL missing");
    std::weak_ptr<bool> alive = loop_.lifetime();
    const VideoPlaylistWidgetState* loop = &loop_;
    auto playback = [alive, loop, shown] {
      auto a = alive.lock();
      if (!a || !*a) return AppPlayback{};
      return _appPlaybackFor(*loop, *shown);
    };
    auto onStop = loop_.appStopCallback();
    return cached(_mediaWidgetCacheKey("webapp", *shown, instance), "web", [instance, playback, onStop, ended] {
      return elements().webView(WebElement{instance, playback, onStop, ended});
    });
  }
  if (type == "text") {
    bool bound = hasFeedBinding(*shown);
    TextElement style{bound ? "" : settingText(*shown, &Settings::html), "", shown->settings ? shown->settings->fontSize : std::nullopt,
                      shown->settings ? shown->settings->fontFamily : std::nullopt,
                      shown->settings ? shown->settings->fill : std::nullopt,
                      shown->settings ? shown->settings->strokeWidth : std::nullopt,
                      shown->settings ? shown->settings->shadowBlur : std::nullopt};
    std::string fallback = settingText(*shown, &Settings::text);
    return cached(_mediaWidgetCacheKey("text", *shown, url), "text", [shown, bound, fallback, style] {
      return feedBound(*shown, bound, fallback, [style](const std::string& value) {
        TextElement t = style;
        t.text = value;
        return elements().text(t);
      });
    });
  }
  if (type == "shape") {
    std::string svg = url.empty() ? "" : _decodeSvgContent(url);
    if (!isSvgContent(svg)) {
      ordered_json props = ordered_json::object();
      if (shown->settings && shown->settings->fill) props["fill"] = *shown->settings->fill;
      if (shown->settings && shown->settings->strokeWidth) props["strokeWidth"] = *shown->settings->strokeWidth;
      if (shown->settings && shown->settings->kind) props["shapeType"] = *shown->settings->kind;
      svg = MediaItem::svgFromShapeProperties(props);
    }
    return cached(w.zoneId + "_shape_" + idOr(*shown, ""), "svg", [svg] { return elements().svg(svg); });
  }
  if (type == "sticker") return _buildStickerWidget(shown);
  if (startsWith(type, "image")) return image(shown, url, true);
  if (startsWith(type, "video")) return video(*shown, url);
  if (type == "content") {
    if (mediaItemIsWebAppIframe(*shown)) {
      std::string instance = mediaItemWebAppInstanceUrl(*shown);
      return cached(_mediaWidgetCacheKey("iframe", *shown, instance), "web",
                    [instance, ended] { return elements().webView(WebElement{instance, {}, {}, ended}); });
    }
    if (contains(toLower(settingText(*shown, &Settings::kind)), "video") || isVideoFile(url)) return video(*shown, url);
    return image(shown, url, false);
  }
  if (isVideoFile(url)) return video(*shown, url);
  if (isWebFile(url))
    return ElementRecipe{"web", idOr(*shown, ""), [url, ended] { return elements().webView(WebElement{url, {}, {}, ended}); },
                         {}};
  if (isSvgContent(url)) {
    std::string svg = _decodeSvgContent(url);
    return ElementRecipe{"svg", idOr(*shown, ""), [svg] { return elements().svg(svg); }, {}};
  }
  return image(shown, url, false);
}

ElementRecipe ZoneDrawing::_buildStickerWidget(const MediaItemPtr& item) {
  const std::string& zone = loop_.widget().zoneId;
  const std::string id = idOr(*item, "");
  std::string source = trim(settingText(*item, &Settings::remoteSrc));
  std::string html = trim(settingText(*item, &Settings::html));
  if (source.empty()) source = mediaUrlOf(*item);

  if (!html.empty()) {
    return ElementRecipe{"sticker", zone + "_sticker_html_" + id,
                       [html] { return elements().stickerHtml(StickerHtmlElement{"", html}); }, {}};
  }
  if (isSvgContent(source)) {
    std::string identity = zone + "_sticker_inline_" + id;
    std::string svg = _decodeSvgContent(source);
    return ElementRecipe{"sticker", identity,
                       [svg, identity] { return elements().stickerSvg(StickerSvgElement{svg, identity}); }, {}};
  }
  const MediaElements& e = elements();
  std::optional<std::string> path = e.normalizeLocalMediaPath ? e.normalizeLocalMediaPath(source)
                                                              : _normalizeLocalMediaPath(source);
  if (path && fileExists(*path)) {
    if (endsWith(toLower(*path), ".svg")) {
      if (std::optional<std::string> text = readFileText(*path)) {
        std::string identity = zone + "_sticker_file_" + id;
        std::string svg = *text;
        return ElementRecipe{"sticker", identity,
                           [svg, identity] { return elements().stickerSvg(StickerSvgElement{svg, identity}); }, {}};
      }
    }
    if (isImageFile(*path)) {
      auto onFailure = loop_.mediaEndCallback();
      std::string p = *path;
      return ElementRecipe{"sticker", zone + "_sticker_img_" + id,
                         [p, onFailure] { return elements().image(ImageElement{p, onFailure}); }, {}};
    }
  }
  return ElementRecipe{"sticker", zone + "_sticker_remote_" + id,
                     [source] { return elements().stickerHtml(StickerHtmlElement{source, ""}); }, {}};
}

AppPlayback _appPlaybackFor(const VideoPlaylistWidgetState& loop, const MediaItem& item) {
  const VideoPlaylistWidget& w = loop.widget();
  AppPlayback p;
  p.campaignId = w.campaignId;
  if (!w.isTrigger()) {
    for (const auto& c : w.playerCampaigns) {
      if (c && w.campaignId && c->campaign_id == w.campaignId) {
        p.campaignName = c->campaign_name;
        break;
      }
    }
  }
  p.duration = itemDurationSeconds(item);
  p.reasonType = "time";
  p.reasonTime = loop.itemStart;
  return p;
}

}  // namespace lv::campaign_view
