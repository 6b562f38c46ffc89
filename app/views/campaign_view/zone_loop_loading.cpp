// What an item needs once it passed its gates, by media type: a redraw, a skip or its end.
#include "core/text.hpp"
#include "utils/log_format.hpp"
#include "views/campaign_view/media_kinds.hpp"
#include "views/campaign_view/video_playlist_widget_state.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

void VideoPlaylistWidgetState::_loadMedia(const MediaItemPtr& item) {
  if (disposed) return;
  const std::string type = mediaTypeOf(*item);
  const std::string url = mediaUrlOf(*item);
  zonePrint("[LOG] Loading media - Type: " + type + ", URL: " + formatForLog(url));

  if (type == "composition") {
    if (isNestedCampaign(*item) && nestedZoneCount(*item) > 0)
      zonePrint("[LOG] Composition with " + std::to_string(nestedZoneCount(*item)) +
                " layer(s) – rendering nested layout");
    else
      zonePrint("[LOG] Composition has no nested zones/layers in campaign data (" + idOr(*item, "") + ")");
    requestRedraw();
    return;
  }
  if (isAd(*item)) {
    if (!scheduleAllows(*item)) {
      zonePrint("[LOG] Ad slot blocked by flight schedule (" + idOr(*item, "") + ")");
      lastAllowed = false;
      _stopMedia();
      _skipCurrentItem();
      requestRedraw();
      return;
    }
    MediaItemPtr playback = env_->adPlaybackMedia(item);
    zonePrint("[LOG] Resolved ad/ad_slot creative for playback: " + type + " → " + mediaTypeOf(*playback) + " (" +
              idOr(*playback, "") + ")");
    if (mediaUrlOf(*playback).empty()) {
      zonePrint("[LOG] Ad slot has no creative URL yet (" + idOr(*item, "") + ")");
      _skipCurrentItem();
      requestRedraw();
      return;
    }
    _ensureAdSlotProofOfPlaySession(item);
    // A creative is no advertising item itself; anything else would load for ever.
    if (isAd(*playback))
      requestRedraw();
    else
      _loadMedia(playback);
    return;
  }
  if (type == "web_app_instance") {
    zonePrint("[LOG] Current media is web_app_instance, loading remote web app in WebView");
  } else if (type == "text/html") {
    zonePrint("[LOG] Current media is text/html, loading HTML file in WebView");
  } else if (type == "text") {
    zonePrint("[LOG] Current media is text, using HTML from settings");
  } else if (type == "shape") {
    zonePrint("[LOG] Current media is shape, svgLen=" + std::to_string(utf16Length(url)));
  } else if (type == "sticker" || MediaItem::looksLikeSticker(*item)) {
    zonePrint("[LOG] Current media is sticker - remoteSrc: " +
              formatForLog(item->settings ? item->settings->remoteSrc : std::nullopt) +
              ", mediaUrl: " + formatForLog(url));
  } else if (startsWith(type, "image")) {
    zonePrint("[LOG] Current media is image type: " + type);
  } else if (startsWith(type, "video")) {
    zonePrint("[LOG] Current media is video type: " + type);
  } else if (type == "content") {
    std::string kind = item->settings ? item->settings->kind.value_or("") : "";
    zonePrint("[LOG] Current media is content, kind: " + kind);
    std::string lowerKind = toLower(kind);
    if (mediaItemIsWebAppIframe(*item))
      zonePrint("[LOG] Content is web-app iframe → " + urlForReport(mediaItemWebAppInstanceUrl(*item)));
    else if (contains(lowerKind, "video") || isVideoFile(url))
      ;  // drawn as a video
    else if (contains(lowerKind, "image") || isImageFile(url))
      zonePrint("[LOG] Content is image");
    else
      zonePrint("[LOG] Content type not recognized, treating as image");
  } else if (!url.empty()) {
    if (isVideoFile(url)) {
      // drawn as a video
    } else if (isWebFile(url)) {
      const MediaItemList& items = widget_.mediaItems;
      if (mediaIndex > 0 && mediaIndex - 1 < static_cast<int>(items.size()) && items[mediaIndex - 1] &&
          mediaUrlOf(*items[mediaIndex - 1]) == url) {
        zonePrint("[LOG] Skipping recreation of the same WebView");
        return;
      }
    } else if (isSvgContent(url)) {
      zonePrint("[LOG] Current media is SVG: " + formatForLog(url));
    } else {
      zonePrint("[LOG] Current media is an image: " + formatForLog(url));
    }
  } else {
    zonePrint("[LOG] Media URL is empty, checking if text type");
    MediaItemPtr listed = slotMedia();
    if (isAd(*listed)) _sendAdProofOfPlay(listed, "failed", std::nullopt, std::string("no_creative_url"));
    zonePrint("[LOG] Media URL is empty and not text, skipping");
    mediaShown = MediaShown::notYet;  // nothing to show: no play
    _onMediaEnd();
    return;
  }
  requestRedraw();
}

}  // namespace lv::campaign_view
