// Readers and writers of MediaItem and Settings.
#include "core/text.hpp"
#include "models/compaign_ads.hpp"
#include "models/compaign_json_read.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_nesting.hpp"
#include "models/compaign_writer.hpp"
#include "models/ad_proof_of_play_model.hpp"

namespace lv {

using namespace model_json;
namespace w = model_write;

// Settings -------------------------------------------------------------------------------------

OptText Settings::_jsonString(const ordered_json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const ordered_json* v = present(object, key);
    if (!v) continue;
    std::string t = lv::textForm(*v);
    if (!t.empty()) return t;
  }
  return std::nullopt;
}

SettingsPtr Settings::fromJson(const ordered_json& o) {
  auto s = std::make_shared<Settings>();
  s->duration = lenientIntOf(o, "duration");
  s->transition = strictText(o, "transition");
  s->ratio = strictText(o, "ratio");
  s->volume = lenientIntOf(o, "volume");
  s->loop = strictBool(o, "loop").value_or(false);
  s->other_media_default_volume = lenientIntOf(o, "other_media_default_volume");
  s->is_paused = strictBool(o, "is_paused");
  s->html = strictText(o, "html");
  s->text = strictText(o, "text");
  s->fontSize = lenientIntOf(o, "fontSize");
  s->fontFamily = strictText(o, "fontFamily");
  s->fill = strictText(o, "fill");
  s->strokeWidth = lenientIntOf(o, "strokeWidth");
  s->shadowBlur = lenientIntOf(o, "shadowBlur");
  s->kind = strictText(o, "kind");
  s->content_id = strictText(o, "content_id");
  s->rotation = lenientIntOf(o, "rotation");
  for (const char* key : {"remoteSrc", "remote_src", "download_url", "downloadUrl"}) {
    if (present(o, key)) {
      s->remoteSrc = strictText(o, key);
      break;
    }
  }
  s->iframeSrc = textElse(o, "iframeSrc", "iframe_src");
  s->composition_campaign_id = compositionCampaignIdFromJson(o, nullptr);
  s->ad_campaign_id = strictText(o, "ad_campaign_id");
  s->ad_campaign_item_id = strictText(o, "ad_campaign_item_id");
  s->slot_timeline_id = strictText(o, "slot_timeline_id");
  s->ad_zone_id = strictText(o, "ad_zone_id");
  s->zone_name = strictText(o, "zone_name");
  s->creative_name = strictText(o, "creative_name");
  const ordered_json* creative = member(o, "creative_url");
  s->creative_url = creative ? _cleanMediaUrl(*creative) : std::nullopt;
  s->creative_media_type = textElse(o, "creative_media_type", "media_type");
  s->start_date = textElse(o, "start_date", "startDate");
  s->end_date = textElse(o, "end_date", "endDate");
  s->start_time = textElse(o, "start_time", "startTime");
  s->end_time = textElse(o, "end_time", "endTime");
  s->skip_playback = isTrue(member(o, "skip_playback")) || isTrue(member(o, "skipPlayback"));
  s->skip_reason = textElse(o, "skip_reason", "skipReason");
  return s;
}

ordered_json Settings::toJson() const {
  ordered_json o = ordered_json::object();
  o["duration"] = w::value(duration);
  o["transition"] = w::value(transition);
  o["ratio"] = w::value(ratio);
  o["volume"] = w::value(volume);
  o["loop"] = loop.value_or(false);
  o["other_media_default_volume"] = w::value(other_media_default_volume);
  o["is_paused"] = w::value(is_paused);
  o["html"] = w::value(html);
  o["text"] = w::value(text);
  o["fontSize"] = w::value(fontSize);
  o["fontFamily"] = w::value(fontFamily);
  o["fill"] = w::value(fill);
  o["strokeWidth"] = w::value(strokeWidth);
  o["shadowBlur"] = w::value(shadowBlur);
  o["kind"] = w::value(kind);
  o["content_id"] = w::value(content_id);
  o["rotation"] = w::value(rotation);
  o["remoteSrc"] = w::value(remoteSrc);
  o["iframeSrc"] = w::value(iframeSrc);
  o["composition_campaign_id"] = w::value(composition_campaign_id);
  o["ad_campaign_id"] = w::value(ad_campaign_id);
  o["ad_campaign_item_id"] = w::value(ad_campaign_item_id);
  o["slot_timeline_id"] = w::value(slot_timeline_id);
  o["ad_zone_id"] = w::value(ad_zone_id);
  o["zone_name"] = w::value(zone_name);
  o["creative_name"] = w::value(creative_name);
  o["creative_url"] = w::value(creative_url);
  o["creative_media_type"] = w::value(creative_media_type);
  o["start_date"] = w::value(start_date);
  o["end_date"] = w::value(end_date);
  o["start_time"] = w::value(start_time);
  o["end_time"] = w::value(end_time);
  o["skip_playback"] = w::value(skip_playback);
  o["skip_reason"] = w::value(skip_reason);
  return o;
}

// MediaItem ------------------------------------------------------------------------------------

OptText MediaItem::_mediaTypeFromJson(const ordered_json& o) {
  const ordered_json* v = present(o, "mediaType");
  if (!v) v = present(o, "media_type");
  if (!v) return std::nullopt;
  std::string t = toLower(lv::textForm(*v));
  if (t == "image/svg+xml") return "sticker";
  if (t == "svg+xml" || t == "svg") return "shape";
  return t;
}

OptText MediaItem::_mediaUrlFromJson(const ordered_json& o) {
  const ordered_json* v = present(o, "mediaUrl");
  if (!v) v = present(o, "media_url");
  if (!v) return std::nullopt;
  return _cleanMediaUrl(*v);
}

namespace {

// A copy of `s` without the advertising flight fields, carrying `compositionId`.
SettingsPtr withCompositionId(const Settings& s, const std::string& compositionId) {
  auto out = std::make_shared<Settings>(s);
  out->start_date.reset();
  out->end_date.reset();
  out->start_time.reset();
  out->end_time.reset();
  out->skip_playback.reset();
  out->skip_reason.reset();
  out->composition_campaign_id = compositionId;
  return out;
}

constexpr const char* kAdSubObjectKeys[] = {"ad", "adSlot", "ad_slot", "adData", "proofOfPlay", "proof_of_play"};

}  // namespace

MediaItemPtr MediaItem::fromJson(const ordered_json& item) {
  NestingScope nesting;
  auto out = std::make_shared<MediaItem>();
  out->mediaType = _mediaTypeFromJson(item);
  if (const ordered_json* s = strictObject(item, "settings")) out->settings = Settings::fromJson(*s);

  if (isAdMediaType(out->mediaType) || idLooksLikeAdSlot(textFormOf(item, "id"))) {
    out->settings = Settings::mergeAdFields(item, out->settings);
    for (const char* key : kAdSubObjectKeys) {
      if (const ordered_json* sub = objectOrNull(item, key)) out->settings = Settings::mergeAdFields(*sub, out->settings);
    }
  }

  if (out->mediaType == "composition") {
    out->settings = Settings::mergeCompositionFields(item, out->settings);
    if (OptText id = compositionCampaignIdFromJson(item, out->settings.get())) {
      out->settings = withCompositionId(*out->settings, *id);
    }
  }

  if (const ordered_json* s = strictObject(item, "schedule")) {
    out->schedule = Schedule::fromJson(*s);
  } else {
    out->schedule = Schedule::alwaysPlay();
  }

  out->mediaUrl = _mediaUrlFromJson(item);
  const std::string type = out->mediaType.value_or("");
  if (type == "content" || startsWith(type, "image")) {
    OptText kind = out->settings && out->settings->kind ? out->settings->kind : out->mediaType;
    out->mediaUrl = normalizeImageMediaUrl(out->mediaUrl, kind);
  }
  if (type == "shape") {
    std::string svg = svgFromShapeProperties(_mergeShapeProps(item, ordered_json::object()));
    if (!svg.empty()) out->mediaUrl = _cleanMediaUrl(ordered_json(svg));
  }

  if (nesting.tooDeep()) {
    NestingOperation::logCut("[Composition] Compositions nested deeper than " + std::to_string(kMaxCompositionDepth) +
                             " levels; item " + textFormOf(item, "id").value_or("null") + " keeps no nested zones");
  } else {
    out->zones = parseNestedZones(item);
  }
  out->canvas = Resolution::tryFromJson(member(item, "canvas"));
  out->adScheduleRules = adScheduleRulesFromJson(item);
  out->id = textFormOf(item, "id");
  out->item_id = textFormOf(item, "item_id");
  if (!out->item_id) out->item_id = textFormOf(item, "itemId");
  return out;
}

ordered_json MediaItem::toJson() const {
  ordered_json o = ordered_json::object();
  o["settings"] = w::shared(settings);
  o["schedule"] = w::shared(schedule);
  o["mediaType"] = w::value(mediaType);
  o["mediaUrl"] = w::value(mediaUrl);
  o["zones"] = w::list(zones);
  o["canvas"] = w::record(canvas);
  o["id"] = w::value(id);
  o["item_id"] = w::value(item_id);
  return o;
}

}  // namespace lv
