// Readers and writers of the campaign, zone, schedule and small records; the message entry.
#include "models/compaign_model.hpp"
#include "models/compaign_document.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "core/worker_release.hpp"
#include "models/compaign_json_read.hpp"
#include "models/compaign_nesting.hpp"
#include "models/compaign_writer.hpp"

namespace lv {

using namespace model_json;
namespace w = model_write;

namespace {

template <typename Record>
std::optional<Record> readRecord(const ordered_json& parent, const char* key) {
  const ordered_json* o = strictObject(parent, key);
  if (!o) return std::nullopt;
  return Record::fromJson(*o);
}

std::optional<std::vector<std::string>> textFormList(const ordered_json& parent, const char* key) {
  const ordered_json::array_t* list = strictArray(parent, key);
  if (!list) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(list->size());
  for (const auto& element : *list) out.push_back(lv::textForm(element));
  return out;
}

std::optional<RestrictionList> restrictionList(const ordered_json& parent) {
  const ordered_json::array_t* list = strictArray(parent, "restrictions");
  if (!list) return std::nullopt;
  RestrictionList out;
  out.reserve(list->size());
  for (const auto& element : *list) out.push_back(Restriction::fromJson(objectElement(element, "restrictions")));
  return out;
}

ZoneList zoneList(const ordered_json::array_t& list, const char* key) {
  ZoneList out;
  out.reserve(list.size());
  for (const auto& element : list) out.push_back(CampaignZone::fromJson(objectElement(element, key)));
  return out;
}

}  // namespace

// Resolution, Date, Time, Days, Period ---------------------------------------------------------

Resolution Resolution::fromJson(const ordered_json& o) {
  return Resolution{.width = lenientIntOf(o, "width"), .height = lenientIntOf(o, "height")};
}

std::optional<Resolution> Resolution::tryFromJson(const ordered_json* value) {
  if (!value || !value->is_object()) return std::nullopt;
  return fromJson(*value);
}

ordered_json Resolution::toJson() const {
  ordered_json o = ordered_json::object();
  o["width"] = w::value(width);
  o["height"] = w::value(height);
  return o;
}

Date Date::fromJson(const ordered_json& o) { return Date{.start = strictText(o, "start"), .end = strictText(o, "end")}; }

ordered_json Date::toJson() const {
  ordered_json o = ordered_json::object();
  o["start"] = w::value(start);
  o["end"] = w::value(end);
  return o;
}

Time Time::fromJson(const ordered_json& o) { return Time{.from = strictText(o, "from"), .to = strictText(o, "to")}; }

ordered_json Time::toJson() const {
  ordered_json o = ordered_json::object();
  o["from"] = w::value(from);
  o["to"] = w::value(to);
  return o;
}

Days Days::fromJson(const ordered_json& o) {
  return Days{.monday = strictBool(o, "monday"),
              .tuesday = strictBool(o, "tuesday"),
              .wednesday = strictBool(o, "wednesday"),
              .thursday = strictBool(o, "thursday"),
              .friday = strictBool(o, "friday"),
              .saturday = strictBool(o, "saturday"),
              .sunday = strictBool(o, "sunday")};
}

ordered_json Days::toJson() const {
  ordered_json o = ordered_json::object();
  o["monday"] = w::value(monday);
  o["tuesday"] = w::value(tuesday);
  o["wednesday"] = w::value(wednesday);
  o["thursday"] = w::value(thursday);
  o["friday"] = w::value(friday);
  o["saturday"] = w::value(saturday);
  o["sunday"] = w::value(sunday);
  return o;
}

Period Period::fromJson(const ordered_json& o) {
  return Period{.days = readRecord<Days>(o, "days"),
                .time = readRecord<Time>(o, "time"),
                .date = readRecord<Date>(o, "date")};
}

ordered_json Period::toJson() const {
  ordered_json o = ordered_json::object();
  o["days"] = w::record(days);
  o["time"] = w::record(time);
  o["date"] = w::record(date);
  return o;
}

// Restriction, schedules, campaign settings ------------------------------------------------

Restriction Restriction::fromJson(const ordered_json& o) {
  OptText logic = textFormOf(o, "logic_operator");
  if (!logic) logic = textFormOf(o, "logicOperator");
  return Restriction{.type = strictText(o, "type"),
                     .operator_ = strictText(o, "operator"),
                     .values = textFormList(o, "values"),
                     .logic_operator = logic};
}

ordered_json Restriction::toJson() const {
  ordered_json o = ordered_json::object();
  o["type"] = w::value(type);
  o["operator"] = w::value(operator_);
  o["values"] = w::value(values);
  return o;
}

CampaignSettings CampaignSettings::fromJson(const ordered_json& o) {
  return CampaignSettings{
      .transition = strictText(o, "transition"), .duration = textFormOf(o, "duration"), .loop = strictBool(o, "loop")};
}

ordered_json CampaignSettings::toJson() const {
  ordered_json o = ordered_json::object();
  o["transition"] = w::value(transition);
  o["duration"] = w::value(duration);
  o["loop"] = w::value(loop);
  return o;
}

CampaignSchedule CampaignSchedule::fromJson(const ordered_json& o) {
  return CampaignSchedule{.always_play = strictBool(o, "always_play"),
                          .period = readRecord<Period>(o, "period"),
                          .restrictions = restrictionList(o)};
}

ordered_json CampaignSchedule::toJson() const {
  ordered_json o = ordered_json::object();
  o["always_play"] = w::value(always_play);
  o["period"] = w::record(period);
  o["restrictions"] = w::list(restrictions);
  return o;
}

SchedulePtr Schedule::fromJson(const ordered_json& o) {
  OptBool always = present(o, "always_play") ? strictBool(o, "always_play") : strictBool(o, "alwaysPlay");
  return std::make_shared<Schedule>(
      Schedule{.always_play = always, .period = readRecord<Period>(o, "period"), .restrictions = restrictionList(o)});
}

SchedulePtr Schedule::alwaysPlay() { return std::make_shared<Schedule>(Schedule{.always_play = true}); }

ordered_json Schedule::toJson() const {
  ordered_json o = ordered_json::object();
  o["always_play"] = w::value(always_play);
  o["period"] = w::record(period);
  o["restrictions"] = w::list(restrictions);
  return o;
}

// Zones, campaigns, the message ------------------------------------------------------------

ZonePtr CampaignZone::make(CampaignZone zone) {
  // Below this, destroying the zone costs less than handing it to a worker.
  constexpr size_t kItemsFreedOnAWorker = 1000;
  return ZonePtr(new CampaignZone(std::move(zone)), [](CampaignZone* done) {
    if (done->mediaItems && done->mediaItems->size() >= kItemsFreedOnAWorker)
      releaseOnWorker(std::unique_ptr<CampaignZone>(done));
    else
      delete done;
  });
}

ZonePtr CampaignZone::fromJson(const ordered_json& o) {
  const char* itemsKey = present(o, "mediaItems") ? "mediaItems" : "media_items";
  std::optional<MediaItemList> items;
  if (const ordered_json::array_t* list = strictArray(o, itemsKey)) {
    items.emplace();
    items->reserve(list->size());
    for (const auto& element : *list) items->push_back(MediaItem::fromJson(objectElement(element, itemsKey)));
  }
  return CampaignZone::make({.id = lenientIntOf(o, "id"),
                             .x = lenientIntOf(o, "x"),
                             .y = lenientIntOf(o, "y"),
                             .width = lenientIntOf(o, "width"),
                             .height = lenientIntOf(o, "height"),
                             .mediaItems = std::move(items)});
}

ordered_json CampaignZone::toJson() const {
  ordered_json o = ordered_json::object();
  o["id"] = w::value(id);
  o["x"] = w::value(x);
  o["y"] = w::value(y);
  o["width"] = w::value(width);
  o["height"] = w::value(height);
  o["mediaItems"] = w::list(mediaItems);
  return o;
}

CampaignPtr Campaign::fromJson(const ordered_json& o) {
  std::optional<ZoneList> zones;
  if (const ordered_json::array_t* list = strictArray(o, "zones")) zones = zoneList(*list, "zones");
  return std::make_shared<Campaign>(Campaign{.playback_type = strictText(o, "playback_type"),
                                             .campaign_id = strictText(o, "campaign_id"),
                                             .campaign_name = strictText(o, "campaign_name"),
                                             .resolution = readRecord<Resolution>(o, "resolution"),
                                             .canvas = Resolution::tryFromJson(member(o, "canvas")),
                                             .campaign_schedule = readRecord<CampaignSchedule>(o, "campaign_schedule"),
                                             .campaign_settings = readRecord<CampaignSettings>(o, "campaign_settings"),
                                             .zones = std::move(zones),
                                             .is_paused = strictBool(o, "is_paused"),
                                             .player_tags = textFormList(o, "player_tags"),
                                             .play_mode = textFormOf(o, "play_mode")});
}

ordered_json Campaign::toJson() const {
  ordered_json o = ordered_json::object();
  o["playback_type"] = w::value(playback_type);
  o["campaign_id"] = w::value(campaign_id);
  o["campaign_name"] = w::value(campaign_name);
  o["resolution"] = w::record(resolution);
  o["canvas"] = w::record(canvas);
  o["campaign_schedule"] = w::record(campaign_schedule);
  o["campaign_settings"] = w::record(campaign_settings);
  o["zones"] = w::list(zones);
  o["is_paused"] = w::value(is_paused);
  o["play_mode"] = w::value(play_mode);
  return o;
}

bool Campaign::isOnDemand() const { return toLower(play_mode.value_or("")) == "on_demand"; }

bool Campaign::isCompositionLayout() const {
  if (startsWith(trim(campaign_id.value_or("")), "composition_")) return true;
  if (toLower(playback_type.value_or("")) == "composition") return true;
  return zones && zones->size() > 1;
}

std::shared_ptr<CampaignData> CampaignData::fromJson(const ordered_json& o) {
  const ordered_json* list = present(o, "playerCampaigns");
  if (!list) list = present(o, "player_campaigns");
  std::optional<CampaignList> campaigns;
  if (list && list->is_array()) {
    campaigns.emplace();
    campaigns->reserve(list->size());
    for (const auto& element : *list) campaigns->push_back(Campaign::fromJson(objectElement(element, "playerCampaigns")));
  }
  return std::make_shared<CampaignData>(
      CampaignData{.success = strictBool(o, "success"), .message = strictText(o, "message"), .playerCampaigns = std::move(campaigns)});
}

ordered_json CampaignData::toJson() const {
  ordered_json o = ordered_json::object();
  o["success"] = w::value(success);
  o["message"] = w::value(message);
  o["playerCampaigns"] = w::list(playerCampaigns);
  return o;
}

std::shared_ptr<CampaignResponse> CampaignResponse::fromJson(const ordered_json& o) {
  std::shared_ptr<CampaignData> data;
  if (const ordered_json* d = strictObject(o, "data")) data = CampaignData::fromJson(*d);
  return std::make_shared<CampaignResponse>(
      CampaignResponse{.action = strictText(o, "action"), .sender = strictText(o, "sender"), .data = std::move(data)});
}

ordered_json CampaignResponse::toJson() const {
  ordered_json o = ordered_json::object();
  o["action"] = w::value(action);
  o["sender"] = w::value(sender);
  o["data"] = w::shared(data);
  return o;
}

namespace {

// The decoder's own builder, noting how deep the text nests while it reads it, so that a message
// found within the bound is not walked again to check. A key given twice keeps only its later
// value, so the value built nests no deeper than its text.
class DepthNotingBuilder : public nlohmann::detail::json_sax_dom_parser<ordered_json> {
 public:
  DepthNotingBuilder(ordered_json& root, bool allowExceptions) : json_sax_dom_parser(root, allowExceptions) {}
  bool start_object(std::size_t members) {
    enter();
    return json_sax_dom_parser::start_object(members);
  }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool start_array(std::size_t elements) {
    enter();
    return json_sax_dom_parser::start_array(elements);
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }
  std::size_t deepest() const { return deepest_; }

 private:
  void enter() { deepest_ = std::max(deepest_, ++depth_); }
  std::size_t depth_ = 0;
  std::size_t deepest_ = 0;
};

CampaignResponsePtr modelOf(const ordered_json& decoded, bool knownWithinDepth) {
  NestingOperation operation;
  if (!decoded.is_object()) throw ContentModelError("the campaign message is a " + kindName(decoded) + ", not an object");
  if (knownWithinDepth) return CampaignResponse::fromJson(decoded);
  ordered_json storage;
  return CampaignResponse::fromJson(boundedMessage(decoded, storage));
}

// False when the text is not JSON (and exceptions are not allowed).
bool decodeNotingDepth(const std::string& text, CampaignDocument& out, bool allowExceptions) {
  DepthNotingBuilder builder(out.value, allowExceptions);
  const bool read = ordered_json::sax_parse(text, &builder) && !builder.is_errored();
  out.withinDepthBound = builder.deepest() <= kMaxMessageDepth;
  return read;
}

}  // namespace

CampaignResponsePtr campaignModelFromJson(const std::string& text) {
  CampaignDocument document;
  if (!decodeNotingDepth(text, document, false)) throw ContentModelError("the campaign message is not JSON");
  return campaignModelFromDocument(document);
}

CampaignResponsePtr campaignModelFromDocument(const ordered_json& decoded) { return modelOf(decoded, false); }

CampaignDocument decodeCampaignDocument(const std::string& text) {
  CampaignDocument document;
  decodeNotingDepth(text, document, true);
  return document;
}

CampaignResponsePtr campaignModelFromDocument(const CampaignDocument& document) {
  return modelOf(document.value, document.withinDepthBound);
}

}  // namespace lv
