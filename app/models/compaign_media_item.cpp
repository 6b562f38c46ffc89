// Readers and writers of MediaItem and Settings.
#include "core/text.hpp"
#include "models/compaign_ads.hpp"
#include "models/compaign_json_read.hpp"
#include "models/compaign_member_slots.hpp"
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

namespace {

constexpr KnownKeys kSettingsKeys{std::to_array<std::string_view>({
    "duration", "transition", "ratio", "volume", "loop", "other_media_default_volume", "is_paused", "html", "text",
    "fontSize", "fontFamily", "fill", "strokeWidth", "shadowBlur", "kind", "content_id", "rotation", "remoteSrc",
    "remote_src", "download_url", "downloadUrl", "iframeSrc", "iframe_src", "ad_campaign_id", "ad_campaign_item_id",
    "slot_timeline_id", "ad_zone_id", "zone_name", "creative_name", "creative_url", "creative_media_type",
    "media_type", "start_date", "startDate", "end_date", "endDate", "start_time", "startTime", "end_time", "endTime",
    "skip_playback", "skipPlayback", "skip_reason", "skipReason"})};

}  // namespace

SettingsPtr Settings::fromJson(const ordered_json& o) {
  const MemberSlots<kSettingsKeys> m(o);
  auto s = std::make_shared<Settings>();
  s->duration = m.lenientIntOf("duration");
  s->transition = m.strictText("transition");
  s->ratio = m.strictText("ratio");
  s->volume = m.lenientIntOf("volume");
  s->loop = m.strictBool("loop").value_or(false);
  s->other_media_default_volume = m.lenientIntOf("other_media_default_volume");
  s->is_paused = m.strictBool("is_paused");
  s->html = m.strictText("html");
  s->text = m.strictText("text");
  s->fontSize = m.lenientIntOf("fontSize");
  s->fontFamily = m.strictText("fontFamily");
  s->fill = m.strictText("fill");
  s->strokeWidth = m.lenientIntOf("strokeWidth");
  s->shadowBlur = m.lenientIntOf("shadowBlur");
  s->kind = m.strictText("kind");
  s->content_id = m.strictText("content_id");
  s->rotation = m.lenientIntOf("rotation");
  s->remoteSrc = m.firstPresentStrictText({"remoteSrc", "remote_src", "download_url", "downloadUrl"});
  s->iframeSrc = m.textElse("iframeSrc", "iframe_src");
  s->composition_campaign_id = compositionCampaignIdFromJson(o, nullptr);
  s->ad_campaign_id = m.strictText("ad_campaign_id");
  s->ad_campaign_item_id = m.strictText("ad_campaign_item_id");
  s->slot_timeline_id = m.strictText("slot_timeline_id");
  s->ad_zone_id = m.strictText("ad_zone_id");
  s->zone_name = m.strictText("zone_name");
  s->creative_name = m.strictText("creative_name");
  const ordered_json* creative = m.member("creative_url");
  s->creative_url = creative ? _cleanMediaUrl(*creative) : std::nullopt;
  s->creative_media_type = m.textElse("creative_media_type", "media_type");
  s->start_date = m.textElse("start_date", "startDate");
  s->end_date = m.textElse("end_date", "endDate");
  s->start_time = m.textElse("start_time", "startTime");
  s->end_time = m.textElse("end_time", "endTime");
  s->skip_playback = m.isTrue("skip_playback") || m.isTrue("skipPlayback");
  s->skip_reason = m.textElse("skip_reason", "skipReason");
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

namespace {

constexpr KnownKeys kItemKeys{std::to_array<std::string_view>(
    {"mediaType", "media_type", "settings", "id", "ad", "adSlot", "ad_slot", "adData", "proofOfPlay", "proof_of_play",
     "schedule", "mediaUrl", "media_url", "canvas", "item_id", "itemId"})};
using ItemMembers = MemberSlots<kItemKeys>;

OptText mediaTypeOf(const ordered_json* v) {
  if (!v) return std::nullopt;
  std::string t = toLower(lv::textForm(*v));
  if (t == "image/svg+xml") return "sticker";
  if (t == "svg+xml" || t == "svg") return "shape";
  return t;
}

OptText mediaUrlOf(const ordered_json* v) { return v ? _cleanMediaUrl(*v) : std::nullopt; }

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

}  // namespace

OptText MediaItem::_mediaTypeFromJson(const ordered_json& o) {
  return mediaTypeOf(ItemMembers(o).firstPresent({"mediaType", "media_type"}));
}

OptText MediaItem::_mediaUrlFromJson(const ordered_json& o) {
  return mediaUrlOf(ItemMembers(o).firstPresent({"mediaUrl", "media_url"}));
}

MediaItemPtr MediaItem::fromJson(const ordered_json& item) {
  NestingScope nesting;
  const ItemMembers m(item);
  auto out = std::make_shared<MediaItem>();
  out->mediaType = mediaTypeOf(m.firstPresent({"mediaType", "media_type"}));
  if (const ordered_json* s = m.strictObject("settings")) out->settings = Settings::fromJson(*s);

  OptText id = m.textFormOf("id");
  if (isAdMediaType(out->mediaType) || idLooksLikeAdSlot(id)) {
    out->settings = Settings::mergeAdFields(item, out->settings);
    for (auto key : ItemMembers::KeyList{"ad", "adSlot", "ad_slot", "adData", "proofOfPlay", "proof_of_play"}) {
      if (const ordered_json* sub = m.objectOrNull(key)) out->settings = Settings::mergeAdFields(*sub, out->settings);
    }
  }

  if (out->mediaType == "composition") {
    out->settings = Settings::mergeCompositionFields(item, out->settings);
    if (OptText compositionId = compositionCampaignIdFromJson(item, out->settings.get())) {
      out->settings = withCompositionId(*out->settings, *compositionId);
    }
  }

  if (const ordered_json* s = m.strictObject("schedule")) {
    out->schedule = Schedule::fromJson(*s);
  } else {
    out->schedule = Schedule::alwaysPlay();
  }

  out->mediaUrl = mediaUrlOf(m.firstPresent({"mediaUrl", "media_url"}));
  const std::string type = out->mediaType.value_or("");
  if (type == "content" || startsWith(type, "image")) {
    const OptText& kind = out->settings && out->settings->kind ? out->settings->kind : out->mediaType;
    out->mediaUrl = normalizeImageMediaUrl(std::move(out->mediaUrl), kind);
  }
  if (type == "shape") {
    std::string svg = svgFromShapeProperties(_mergeShapeProps(item, ordered_json::object()));
    if (!svg.empty()) out->mediaUrl = _cleanMediaUrl(ordered_json(svg));
  }

  if (nesting.tooDeep()) {
    NestingOperation::logCut("[Composition] Compositions nested deeper than " + std::to_string(kMaxCompositionDepth) +
                             " levels; item " + id.value_or("null") + " keeps no nested zones");
  } else {
    out->zones = parseNestedZones(item);
  }
  out->canvas = Resolution::tryFromJson(m.member("canvas"));
  out->adScheduleRules = adScheduleRulesFromJson(item);
  out->id = std::move(id);
  out->item_id = m.textFormOf("item_id");
  if (!out->item_id) out->item_id = m.textFormOf("itemId");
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
