// The campaign content model: the typed form of a "publish_campaign" message.
//
// Readers are lenient in one direction and strict in the other: every key is optional, many
// keys are read under a camelCase and a snake_case spelling, integers may come as numbers or
// texts, but a value of the wrong kind under a key that expects a text, a boolean, an object or
// a list fails the whole message with a ContentModelError.
//
// Campaigns, zones, media items, settings and schedules are held through shared pointers: the
// composition registry, the normalised response and the playback side hold the same records,
// so the media download's in-place rewrite of a media URL reaches every holder.
//
// JSON objects are ordered_json throughout (insertion order is kept, writers emit their keys in
// their documented order). A plain `json` converts implicitly.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace lv {

// A value of the wrong kind somewhere in a campaign message.
class ContentModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using OptText = std::optional<std::string>;
using OptInt = std::optional<long long>;
using OptBool = std::optional<bool>;

struct Campaign;
struct CampaignZone;
struct MediaItem;
struct Settings;
struct Schedule;
struct CampaignData;
struct CampaignResponse;

using CampaignPtr = std::shared_ptr<Campaign>;
using ZonePtr = std::shared_ptr<CampaignZone>;
using MediaItemPtr = std::shared_ptr<MediaItem>;
using SettingsPtr = std::shared_ptr<Settings>;
using SchedulePtr = std::shared_ptr<Schedule>;
using CampaignList = std::vector<CampaignPtr>;
using ZoneList = std::vector<ZonePtr>;
using MediaItemList = std::vector<MediaItemPtr>;

struct Resolution {
  OptInt width;
  OptInt height;

  static Resolution fromJson(const ordered_json& object);
  // An object is read; anything else (null, text, number, list) gives none without failing.
  static std::optional<Resolution> tryFromJson(const ordered_json* value);
  ordered_json toJson() const;
};

struct Date {
  OptText start;
  OptText end;
  static Date fromJson(const ordered_json& object);
  ordered_json toJson() const;
};

struct Time {
  OptText from;
  OptText to;
  static Time fromJson(const ordered_json& object);
  ordered_json toJson() const;
};

struct Days {
  OptBool monday, tuesday, wednesday, thursday, friday, saturday, sunday;
  static Days fromJson(const ordered_json& object);
  ordered_json toJson() const;
};

struct Period {
  std::optional<Days> days;
  std::optional<Time> time;
  std::optional<Date> date;
  static Period fromJson(const ordered_json& object);
  ordered_json toJson() const;
};

// One restriction rule; in a list, a rule whose logic operator is "OR" opens a new group of
// AND-ed rules and "NOT" negates the rule.
struct Restriction {
  OptText type;
  OptText operator_;  // "operator"
  std::optional<std::vector<std::string>> values;
  OptText logic_operator;  // read from "logic_operator" or "logicOperator"; never written
  static Restriction fromJson(const ordered_json& object);
  ordered_json toJson() const;
};
using RestrictionList = std::vector<Restriction>;

struct CampaignSettings {
  OptText transition;
  OptText duration;  // text form; the campaign's play time in whole seconds
  OptBool loop;
  static CampaignSettings fromJson(const ordered_json& object);
  ordered_json toJson() const;
};

struct CampaignSchedule {
  OptBool always_play;
  std::optional<Period> period;
  std::optional<RestrictionList> restrictions;
  static CampaignSchedule fromJson(const ordered_json& object);
  ordered_json toJson() const;
};

// The schedule of a media item.
struct Schedule {
  OptBool always_play;
  std::optional<Period> period;
  std::optional<RestrictionList> restrictions;
  static SchedulePtr fromJson(const ordered_json& object);
  // The schedule an item gets when its message carries none: always play.
  static SchedulePtr alwaysPlay();
  ordered_json toJson() const;
};

// The settings record of a media item (34 fields, in wire order).
struct Settings {
  OptInt duration;
  OptText transition;
  OptText ratio;
  OptInt volume;
  OptBool loop;  // false after reading; written as false when none
  OptInt other_media_default_volume;
  OptBool is_paused;
  OptText html;
  OptText text;
  OptInt fontSize;
  OptText fontFamily;
  OptText fill;
  OptInt strokeWidth;
  OptInt shadowBlur;
  OptText kind;
  OptText content_id;
  OptInt rotation;
  OptText remoteSrc;
  OptText iframeSrc;
  OptText composition_campaign_id;
  // Advertising fields.
  OptText ad_campaign_id;
  OptText ad_campaign_item_id;
  OptText slot_timeline_id;
  OptText ad_zone_id;
  OptText zone_name;
  OptText creative_name;
  OptText creative_url;
  OptText creative_media_type;
  OptText start_date;
  OptText end_date;
  OptText start_time;
  OptText end_time;
  OptBool skip_playback;  // false after reading
  OptText skip_reason;

  static SettingsPtr fromJson(const ordered_json& object);
  ordered_json toJson() const;

  // Text form of the first value under `keys` that is not null and whose text form is not
  // empty; none when no key qualifies.
  static OptText _jsonString(const ordered_json& object, std::initializer_list<const char*> keys);
  // Gives a composition item's settings its composition campaign id (composition layouts).
  static SettingsPtr mergeCompositionFields(const ordered_json& item, const SettingsPtr& settings);
  // Fills fields still unset from an advertising item object or one of its sub-objects.
  static SettingsPtr mergeAdFields(const ordered_json& object, const SettingsPtr& settings);
};

struct CampaignZone {
  OptInt id;
  OptInt x;
  OptInt y;
  OptInt width;
  OptInt height;
  std::optional<MediaItemList> mediaItems;

  // A zone shared by the model and the views that play it. One of many items is destroyed on a
  // worker thread by whichever holder lets go of it last: freeing hundreds of thousands of items
  // would hold the main loop up for a large part of a second.
  static ZonePtr make(CampaignZone zone);
  static ZonePtr fromJson(const ordered_json& object);
  ordered_json toJson() const;
};

struct MediaItem {
  SettingsPtr settings;
  SchedulePtr schedule;
  OptText mediaType;  // always lower case after reading
  OptText mediaUrl;   // after the media download: the local file path
  std::optional<ZoneList> zones;  // nested zones of a composition or nested campaign
  std::optional<Resolution> canvas;
  OptText id;
  OptText item_id;
  std::optional<ordered_json> dataFeed;  // data-feed binding of a composition object
  std::optional<std::vector<ordered_json>> adScheduleRules;

  static MediaItemPtr fromJson(const ordered_json& object);
  // Writes settings, schedule, mediaType, mediaUrl, zones, canvas, id, item_id (not dataFeed,
  // not adScheduleRules). Also the comparison key of sameMediaItems.
  ordered_json toJson() const;

  static OptText _mediaTypeFromJson(const ordered_json& object);
  static OptText _mediaUrlFromJson(const ordered_json& object);

  // Media URLs.
  static bool isRawBase64ImagePayload(const OptText& value);
  static OptText normalizeImageMediaUrl(OptText url, const OptText& kind);
  static bool looksLikeSticker(const MediaItem& item);

  // Composition layouts.
  static std::optional<ZoneList> parseNestedZones(const ordered_json& item);
  static std::optional<ZoneList> zonesFromCompositionMap(const ordered_json* map);
  static std::optional<ZoneList> _zonesFromCampaignMap(const ordered_json& map);
  static MediaItemPtr _mediaItemFromCompositionObject(const ordered_json& object, long long ordinal);
  static bool objectLooksLikeNestedComposition(const ordered_json& object, const ordered_json& properties);
  static ordered_json _objectJsonForCompositionDetect(const ordered_json& object, const ordered_json& properties);
  // The composition map inside the object (a pointer into it), or nullptr.
  static const ordered_json* compositionMapFromJson(const ordered_json& json);
  static OptText compositionIdFromMap(const ordered_json* map);

  // Shapes.
  static ordered_json _mergeShapeProps(const ordered_json& object, const ordered_json& properties);
  static std::string svgFromShapeProperties(const ordered_json& properties, OptInt width = std::nullopt,
                                            OptInt height = std::nullopt);

  // Advertising frequency rules under "ad_slot"."schedule"."rules".
  static std::optional<std::vector<ordered_json>> adScheduleRulesFromJson(const ordered_json& item);

  // Choosing between an item's own nested zones and those of its linked composition.
  static std::optional<ZoneList> _pickCompositionZones(const std::optional<ZoneList>& own,
                                                      const std::optional<ZoneList>& linked);
  static size_t _zoneMediaCount(const std::optional<ZoneList>& zones);
  static bool _zonesHaveNestedComposition(const std::optional<ZoneList>& zones);
  static bool _zonesHaveRenderableShapes(const std::optional<ZoneList>& zones);
  static bool _zonesHaveStickerLayers(const std::optional<ZoneList>& zones);
};

struct Campaign {
  OptText playback_type;
  OptText campaign_id;
  OptText campaign_name;
  std::optional<Resolution> resolution;
  std::optional<Resolution> canvas;
  std::optional<CampaignSchedule> campaign_schedule;
  std::optional<CampaignSettings> campaign_settings;
  std::optional<ZoneList> zones;
  OptBool is_paused;
  std::optional<std::vector<std::string>> player_tags;  // never written
  OptText play_mode;

  static CampaignPtr fromJson(const ordered_json& object);
  ordered_json toJson() const;

  // play_mode, lower-cased, is "on_demand".
  bool isOnDemand() const;
  // A trimmed id beginning "composition_", playback type "composition" (any case), or two or
  // more zones.
  bool isCompositionLayout() const;
};

struct CampaignData {
  OptBool success;
  OptText message;
  std::optional<CampaignList> playerCampaigns;  // "playerCampaigns", else "player_campaigns"
  static std::shared_ptr<CampaignData> fromJson(const ordered_json& object);
  ordered_json toJson() const;
};

struct CampaignResponse {
  OptText action;
  OptText sender;
  std::shared_ptr<CampaignData> data;
  static std::shared_ptr<CampaignResponse> fromJson(const ordered_json& object);
  ordered_json toJson() const;
};
using CampaignResponsePtr = std::shared_ptr<CampaignResponse>;

// A record handed to the JSON encoder as a value writes itself with its toJson.
#define LV_CAMPAIGN_RECORD_TO_JSON(Record) \
  inline void to_json(ordered_json& j, const Record& r) { j = r.toJson(); }
LV_CAMPAIGN_RECORD_TO_JSON(Resolution)
LV_CAMPAIGN_RECORD_TO_JSON(Date)
LV_CAMPAIGN_RECORD_TO_JSON(Time)
LV_CAMPAIGN_RECORD_TO_JSON(Days)
LV_CAMPAIGN_RECORD_TO_JSON(Period)
LV_CAMPAIGN_RECORD_TO_JSON(Restriction)
LV_CAMPAIGN_RECORD_TO_JSON(CampaignSettings)
LV_CAMPAIGN_RECORD_TO_JSON(CampaignSchedule)
LV_CAMPAIGN_RECORD_TO_JSON(Schedule)
LV_CAMPAIGN_RECORD_TO_JSON(Settings)
LV_CAMPAIGN_RECORD_TO_JSON(CampaignZone)
LV_CAMPAIGN_RECORD_TO_JSON(MediaItem)
LV_CAMPAIGN_RECORD_TO_JSON(Campaign)
LV_CAMPAIGN_RECORD_TO_JSON(CampaignData)
LV_CAMPAIGN_RECORD_TO_JSON(CampaignResponse)
#undef LV_CAMPAIGN_RECORD_TO_JSON

// Decodes the JSON text of a campaign message and reads it. Throws ContentModelError when the
// text is not JSON, its top level is not an object or a value has the wrong kind.
CampaignResponsePtr campaignModelFromJson(const std::string& text);

// The lenient integer: an integer as itself, a real number truncated toward zero, a trimmed
// text of an optional sign and decimal digits or a 0x hexadecimal literal; none otherwise.
OptInt _asInt(const ordered_json& value);

// Clean-up of a media URL value (any JSON value; null gives none).
OptText _cleanMediaUrl(const ordered_json& value);
// MIME type of a raw base64 image from the item's kind.
std::string _mimeFromKind(const OptText& kind);
// Web applications.
bool mediaItemIsWebAppIframe(const MediaItem& item);
std::string mediaItemWebAppInstanceUrl(const MediaItem& item);
std::string normalizeRemoteWebUrl(const OptText& url, const OptText& iframeSrc);
std::string _resolveAbsoluteWebUrl(const std::string& text);

// The id of the composition campaign that a media item (or settings object) refers to.
OptText compositionCampaignIdFromJson(const ordered_json& json, const Settings* settings);

}  // namespace lv
