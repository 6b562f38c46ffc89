// Composition layouts: finding the layout of a media item, turning composition objects into
// nested zones, and the composition campaign id of an item.
#include "core/text.hpp"
#include "models/compaign_json_read.hpp"
#include "models/compaign_member_slots.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_nesting.hpp"

namespace lv {

using namespace model_json;

namespace {

ZoneList zonesOf(const ordered_json::array_t& list, const char* key) {
  ZoneList out;
  out.reserve(list.size());
  for (const auto& entry : list) out.push_back(CampaignZone::fromJson(objectElement(entry, key)));
  return out;
}

// Lower-cased text of the first present of the keys; empty when none is present.
std::string lowerTextOf(const ordered_json& o, std::initializer_list<std::string_view> keys) {
  return toLower(model_json::textForm(firstPresent(o, keys)).value_or(""));
}

// Text of properties "kind" ?? the object's "name", or empty.
std::string labelOf(const ordered_json& object, const ordered_json& properties) {
  if (OptText kind = firstPresentText(properties, {"kind"})) return *kind;
  return textFormOf(object, "name").value_or("");
}

ordered_json retyped(const ordered_json& object, const char* type) {
  ordered_json copy = object;
  copy["type"] = type;
  return copy;
}

std::string fallbackId(const ordered_json& object, long long ordinal) {
  return textFormOf(object, "id").value_or("composition_obj_" + std::to_string(ordinal));
}

std::optional<ordered_json> dataFeedOf(const ordered_json& properties) {
  if (const ordered_json* feed = objectOrNull(properties, "dataFeed")) return *feed;
  return std::nullopt;
}

MediaItemPtr compositionObjectItem(const ordered_json& object, const ordered_json& properties, long long n) {
  NestingScope nesting;
  const ordered_json* nested = objectOrNull(properties, "composition");
  if (!nested) nested = objectOrNull(object, "composition");
  std::optional<ZoneList> zones;
  if (nesting.tooDeep()) {
    NestingOperation::logCut("[Composition] Compositions nested deeper than " + std::to_string(kMaxCompositionDepth) +
                             " levels; object " + fallbackId(object, n) + " keeps no nested zones");
  } else {
    zones = MediaItem::zonesFromCompositionMap(nested);
    if (!zones) zones = MediaItem::zonesFromCompositionMap(&properties);
  }
  OptText id = compositionCampaignIdFromJson(MediaItem::_objectJsonForCompositionDetect(object, properties), nullptr);
  if (!id) id = MediaItem::compositionIdFromMap(nested);

  auto settings = std::make_shared<Settings>();
  settings->duration = lenientIntOf(properties, "duration");
  settings->composition_campaign_id = id;

  OptText url;
  const ordered_json* rawUrl = firstPresent(properties, {"mediaUrl", "media_url"});
  if (!rawUrl) rawUrl = present(object, "mediaUrl");
  if (rawUrl) url = _cleanMediaUrl(*rawUrl);
  OptText mediaUrl;
  if (!(zones && !zones->empty())) {
    mediaUrl = MediaItem::isRawBase64ImagePayload(url)
                   ? MediaItem::normalizeImageMediaUrl(url, textFormOf(properties, "kind"))
                   : url;
  }
  auto item = std::make_shared<MediaItem>();
  item->settings = settings;
  item->schedule = Schedule::alwaysPlay();
  item->mediaType = "composition";
  item->mediaUrl = mediaUrl;
  item->zones = std::move(zones);
  item->id = fallbackId(object, n);
  return item;
}

}  // namespace

namespace {

// The composition map among an object's members "composition", "properties" and "settings".
const ordered_json* compositionMapOf(const ordered_json* composition, const ordered_json* properties,
                                     const ordered_json* settings) {
  if (composition && composition->is_object()) return composition;
  for (const ordered_json* holder : {properties, settings}) {
    if (holder && holder->is_object()) {
      if (const ordered_json* c = objectOrNull(*holder, "composition")) return c;
    }
  }
  return nullptr;
}

constexpr KnownKeys kCompositionIdKeys{std::to_array<std::string_view>(
    {"composition_campaign_id", "compositionCampaignId", "composition_id", "compositionId", "layout_id", "layoutId",
     "composition", "properties", "settings", "mediaUrl", "content_id", "contentId"})};
using CompositionIdMembers = MemberSlots<kCompositionIdKeys>;

constexpr KnownKeys kNestedZoneKeys{std::to_array<std::string_view>(
    {"composition", "properties", "settings", "data", "zones", "layout", "layoutData", "layout_data",
     "compositionLayout", "composition_layout", "playerCampaign", "player_campaign", "compositionCampaign",
     "composition_campaign", "nestedCampaign", "nested_campaign", "layers", "mediaItems", "mediaType", "id", "width",
     "height"})};
using NestedZoneMembers = MemberSlots<kNestedZoneKeys>;

}  // namespace

const ordered_json* MediaItem::compositionMapFromJson(const ordered_json& json) {
  return compositionMapOf(member(json, "composition"), member(json, "properties"), member(json, "settings"));
}

OptText MediaItem::compositionIdFromMap(const ordered_json* map) {
  if (!map) return std::nullopt;
  std::string raw = trim(firstPresentText(*map, {"id", "composition_id"}).value_or(""));
  if (raw.empty()) return std::nullopt;
  if (startsWith(raw, "composition_")) return raw;
  return "composition_" + raw;
}

OptText compositionCampaignIdFromJson(const ordered_json& json, const Settings* settings) {
  const CompositionIdMembers m(json);
  for (auto key : CompositionIdMembers::KeyList{"composition_campaign_id", "compositionCampaignId", "composition_id",
                                                "compositionId", "layout_id", "layoutId"}) {
    OptText t = m.textFormOf(key);
    if (t && !t->empty()) return t;
  }
  const ordered_json* map = compositionMapOf(m.member("composition"), m.member("properties"), m.member("settings"));
  if (OptText fromMap = MediaItem::compositionIdFromMap(map)) return fromMap;
  if (settings && settings->composition_campaign_id) {
    std::string t = trim(*settings->composition_campaign_id);
    if (!t.empty()) return t;
  }
  OptText url = m.textFormOf("mediaUrl");
  if (!url && settings) url = settings->creative_url;
  if (url) {
    std::string t = trim(*url);
    if (startsWith(t, "composition_")) return t;
  }
  std::string content;
  for (auto key : CompositionIdMembers::KeyList{"content_id", "contentId"}) {
    OptText t = m.textFormOf(key);
    if (t && !t->empty()) {
      content = *t;
      break;
    }
  }
  if (content.empty() && settings && settings->content_id) content = trim(*settings->content_id);
  if (!content.empty()) return "composition_" + content;
  return std::nullopt;
}

SettingsPtr Settings::mergeCompositionFields(const ordered_json& json, const SettingsPtr& settings) {
  SettingsPtr base = settings;
  if (!base) {
    if (const ordered_json* s = objectOrNull(json, "settings")) base = Settings::fromJson(*s);
  }
  OptText id = compositionCampaignIdFromJson(json, base.get());
  if (!id) return base ? base : std::make_shared<Settings>();
  const Settings none;
  const Settings& b = base ? *base : none;
  auto s = std::make_shared<Settings>();
  s->duration = b.duration;
  s->transition = b.transition;
  s->ratio = b.ratio;
  s->volume = b.volume;
  s->loop = b.loop;
  s->other_media_default_volume = b.other_media_default_volume;
  s->is_paused = b.is_paused;
  s->html = b.html;
  s->text = b.text;
  s->fontSize = b.fontSize;
  s->fontFamily = b.fontFamily;
  s->fill = b.fill;
  s->strokeWidth = b.strokeWidth;
  s->shadowBlur = b.shadowBlur;
  s->kind = b.kind;
  s->rotation = b.rotation;
  s->remoteSrc = b.remoteSrc;
  s->iframeSrc = b.iframeSrc;
  s->ad_campaign_id = b.ad_campaign_id;
  s->ad_campaign_item_id = b.ad_campaign_item_id;
  s->slot_timeline_id = b.slot_timeline_id;
  s->ad_zone_id = b.ad_zone_id;
  s->zone_name = b.zone_name;
  s->creative_name = b.creative_name;
  s->creative_url = b.creative_url;
  s->creative_media_type = b.creative_media_type;
  s->content_id = b.content_id ? b.content_id : _jsonString(json, {"content_id", "contentId"});
  s->composition_campaign_id = id;
  return s;
}

std::optional<ZoneList> MediaItem::_zonesFromCampaignMap(const ordered_json& map) {
  if (const ordered_json::array_t* zones = nonEmptyList(map, "zones")) return zonesOf(*zones, "zones");
  if (const ordered_json::array_t* campaigns = nonEmptyList(map, "playerCampaigns")) {
    if (campaigns->front().is_object()) return _zonesFromCampaignMap(campaigns->front());
  }
  return std::nullopt;
}

std::optional<ZoneList> MediaItem::zonesFromCompositionMap(const ordered_json* map) {
  if (!map) return std::nullopt;
  if (std::optional<ZoneList> zones = _zonesFromCampaignMap(*map)) return zones;
  const ordered_json::array_t* objects = nonEmptyList(*map, "objects");
  if (!objects) return std::nullopt;
  ZoneList zones;
  long long ordinal = 0;
  for (const auto& entry : *objects) {
    if (!entry.is_object()) continue;
    ++ordinal;
    MediaItemPtr item = _mediaItemFromCompositionObject(entry, ordinal);
    zones.push_back(CampaignZone::make({.id = ordinal,
                                        .x = lenientIntOf(entry, "x"),
                                        .y = lenientIntOf(entry, "y"),
                                        .width = lenientIntOf(entry, "width"),
                                        .height = lenientIntOf(entry, "height"),
                                        .mediaItems = MediaItemList{item}}));
  }
  if (zones.empty()) return std::nullopt;
  return zones;
}

std::optional<ZoneList> MediaItem::parseNestedZones(const ordered_json& item) {
  const NestedZoneMembers m(item);
  if (const ordered_json* map = compositionMapOf(m.member("composition"), m.member("properties"), m.member("settings"))) {
    if (auto zones = zonesFromCompositionMap(map)) return zones;
  }
  if (const ordered_json* data = m.objectOrNull("data")) {
    if (auto zones = _zonesFromCampaignMap(*data)) return zones;
  }
  if (const ordered_json::array_t* zones = m.nonEmptyList("zones")) return zonesOf(*zones, "zones");
  if (auto zones = zonesFromCompositionMap(m.objectOrNull("composition"))) return zones;
  for (auto key : NestedZoneMembers::KeyList{"layout", "layoutData", "layout_data", "compositionLayout",
                                             "composition_layout", "playerCampaign", "player_campaign",
                                             "compositionCampaign", "composition_campaign", "nestedCampaign",
                                             "nested_campaign"}) {
    if (const ordered_json* layout = m.objectOrNull(key)) {
      if (auto zones = _zonesFromCampaignMap(*layout)) return zones;
    }
  }
  if (const ordered_json::array_t* layers = m.nonEmptyList("layers")) {
    const ordered_json& first = layers->front();
    if (first.is_object() && (hasKey(first, "mediaItems") || hasKey(first, "x"))) return zonesOf(*layers, "layers");
  }
  if (const ordered_json::array_t* items = m.nonEmptyList("mediaItems")) {
    std::string type = toLower(m.textFormOf("mediaType").value_or(""));
    if (type != "composition" && type != "campaign") return std::nullopt;
    MediaItemList mediaItems;
    mediaItems.reserve(items->size());
    for (const auto& entry : *items) mediaItems.push_back(MediaItem::fromJson(objectElement(entry, "mediaItems")));
    return ZoneList{CampaignZone::make({.id = m.lenientIntOf("id").value_or(1),
                                        .x = 0,
                                        .y = 0,
                                        .width = m.lenientIntOf("width"),
                                        .height = m.lenientIntOf("height"),
                                        .mediaItems = std::move(mediaItems)})};
  }
  return std::nullopt;
}

ordered_json MediaItem::_objectJsonForCompositionDetect(const ordered_json& object, const ordered_json& properties) {
  ordered_json copy = object;
  if (properties.is_object() && !properties.empty()) {
    copy["properties"] = properties;
    copy["settings"] = properties;
    if (const ordered_json* c = objectOrNull(properties, "composition")) copy["composition"] = *c;
  }
  return copy;
}

bool MediaItem::objectLooksLikeNestedComposition(const ordered_json& object, const ordered_json& properties) {
  std::string type = lowerTextOf(object, {"type", "mediaType", "media_type"});
  if (type == "composition" || type == "campaign") return true;
  ordered_json detect = _objectJsonForCompositionDetect(object, properties);
  if (compositionMapFromJson(detect)) return true;
  if (compositionCampaignIdFromJson(detect, nullptr)) return true;
  if (contains(toLower(labelOf(object, properties)), "composition")) return true;
  if (contains(lowerTextOf(properties, {"content_type", "contentType"}), "composition")) return true;
  const ordered_json* ref = firstPresent(properties, {"composition_id", "compositionId", "nested_composition_id",
                                                      "nestedCompositionId"});
  if (!ref) ref = firstPresent(object, {"composition_id", "compositionId"});
  if (ref && !trim(lv::textForm(*ref)).empty()) return true;
  const ordered_json* url = firstPresent(properties, {"mediaUrl", "media_url"});
  if (!url) url = firstPresent(object, {"mediaUrl", "media_url"});
  return url && isRawBase64ImagePayload(lv::textForm(*url)) && objectOrNull(properties, "composition");
}

MediaItemPtr MediaItem::_mediaItemFromCompositionObject(const ordered_json& object, long long n) {
  const std::string kind = toLower(firstPresentText(object, {"type", "mediaType", "media_type"}).value_or("content"));
  static const ordered_json kEmpty = ordered_json::object();
  const ordered_json* props = objectOrNull(object, "properties");
  const ordered_json& properties = props ? *props : kEmpty;

  if (kind == "svg" || kind == "icon" || kind == "svg+xml") return _mediaItemFromCompositionObject(retyped(object, "shape"), n);
  if (kind == "composition" || kind == "campaign") return compositionObjectItem(object, properties, n);

  auto item = std::make_shared<MediaItem>();
  auto settings = std::make_shared<Settings>();
  settings->duration = lenientIntOf(properties, "duration");
  if (kind == "text") {
    settings->text = textFormOf(properties, "text");
    if (!settings->text) settings->text = textFormOf(object, "name");
    settings->html = textFormOf(properties, "html");
    settings->fontSize = lenientIntOf(properties, "fontSize");
    settings->fontFamily = textFormOf(properties, "fontFamily");
    settings->fill = textFormOf(properties, "fill");
    settings->strokeWidth = lenientIntOf(properties, "strokeWidth");
    settings->shadowBlur = lenientIntOf(properties, "shadowBlur");
    item->mediaType = "text";
  } else if (kind == "sticker") {
    std::string svg = textFormOf(properties, "svg").value_or("");
    OptText inlineSvg = startsWith(svg, "<svg") ? OptText(svg) : std::nullopt;
    const ordered_json* url = firstPresent(properties, {"mediaUrl", "download_url", "downloadUrl", "url", "svgUrl"});
    item->mediaUrl = url ? _cleanMediaUrl(*url) : (inlineSvg ? _cleanMediaUrl(ordered_json(*inlineSvg)) : std::nullopt);
    settings->remoteSrc = firstPresentText(properties, {"remoteSrc", "remote_src", "download_url", "downloadUrl", "url", "svgUrl"});
    settings->html = textFormOf(properties, "html");
    if (!settings->html) settings->html = inlineSvg;
    settings->rotation = lenientIntOf(properties, "rotation");
    item->mediaType = "sticker";
  } else if (kind == "shape") {
    ordered_json merged = _mergeShapeProps(object, properties);
    long long w = lenientIntOf(object, "width").value_or(100);
    long long h = lenientIntOf(object, "height").value_or(100);
    item->mediaUrl = _cleanMediaUrl(ordered_json(svgFromShapeProperties(merged, w, h)));
    settings->fill = textFormOf(merged, "fill");
    settings->strokeWidth = lenientIntOf(merged, "strokeWidth");
    settings->kind = firstPresentText(merged, {"shapeType", "shape", "type"});
    settings->duration = lenientIntOf(merged, "duration");
    item->mediaType = "shape";
  } else {
    if (objectLooksLikeNestedComposition(object, properties)) {
      return _mediaItemFromCompositionObject(retyped(object, "composition"), n);
    }
    std::string label = labelOf(object, properties);
    if (contains(toLower(label), "sticker")) return _mediaItemFromCompositionObject(retyped(object, "sticker"), n);
    const ordered_json* url = firstPresent(properties, {"download_url", "mediaUrl", "media_url"});
    if (!url) url = present(object, "mediaUrl");
    item->mediaUrl = normalizeImageMediaUrl(url ? _cleanMediaUrl(*url) : std::nullopt, label);
    settings->kind = label;
    settings->content_id = firstPresentText(properties, {"content_id", "contentId"});
    if (!settings->content_id) settings->content_id = textFormOf(object, "content_id");
    settings->composition_campaign_id = firstPresentText(properties, {"composition_id", "compositionId", "nested_composition_id"});
    settings->iframeSrc = firstPresentText(properties, {"iframeSrc", "iframe_src"});
    item->mediaType = "content";
  }
  item->settings = settings;
  item->schedule = Schedule::alwaysPlay();
  item->id = fallbackId(object, n);
  item->dataFeed = dataFeedOf(properties);
  return item;
}

}  // namespace lv
