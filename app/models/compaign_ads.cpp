#include "models/compaign_ads.hpp"

#include "core/text.hpp"
#include "models/compaign_json_read.hpp"
#include "models/compaign_member_slots.hpp"

namespace lv {

using namespace model_json;

// These run for every item of a zone on each of its checks: they compare in place, with no copy.
bool isAdPlaybackCreativeId(const OptText& id) { return id && endsWithIgnoringAsciiCase(*id, "_creative"); }

bool idLooksLikeAdSlot(const OptText& id) {
  if (!id || isAdPlaybackCreativeId(id)) return false;
  return containsIgnoringAsciiCase(*id, "adslot") || containsIgnoringAsciiCase(*id, "ad_slot");
}

bool hasAdProofMetadata(const Settings* settings) {
  if (!settings) return false;
  for (const OptText* field : {&settings->ad_campaign_id, &settings->ad_zone_id, &settings->slot_timeline_id,
                               &settings->ad_campaign_item_id}) {
    if (*field && !(*field)->empty()) return true;
  }
  return false;
}

bool MediaItemAdExtensions::isAdPlaybackCreative(const MediaItem& item) { return isAdPlaybackCreativeId(item.id); }

bool MediaItemAdExtensions::isAd(const MediaItem& item) {
  if (isAdPlaybackCreative(item)) return false;
  return isAdMediaType(item.mediaType) || idLooksLikeAdSlot(item.id) || hasAdProofMetadata(item.settings.get());
}

bool MediaItemAdExtensions::_isRemoteUrl(const OptText& url) {
  return url && (startsWithIgnoringAsciiCase(*url, "http://") || startsWithIgnoringAsciiCase(*url, "https://"));
}

std::string MediaItemAdExtensions::adRemoteCreativeUrl(const MediaItem& item) {
  static const OptText none;
  const OptText& creative = item.settings ? item.settings->creative_url : none;
  if (_isRemoteUrl(creative)) return *creative;
  if (_isRemoteUrl(item.mediaUrl)) return *item.mediaUrl;
  if (creative) return *creative;
  return item.mediaUrl.value_or("");
}

bool mediaItemIsAdSlot(const MediaItem& item) { return MediaItemAdExtensions::isAd(item) || idLooksLikeAdSlot(item.id); }

namespace {

// The given value when set, else the value read from the object.
template <typename T, typename Read>
std::optional<T> keepOr(const std::optional<T>& given, Read read) {
  if (given) return given;
  return read();
}

constexpr KnownKeys kAdFieldKeys{std::to_array<std::string_view>({
    "settings", "duration", "transition", "ratio", "volume", "loop", "other_media_default_volume", "is_paused",
    "html", "text", "fontSize", "fontFamily", "fill", "strokeWidth", "shadowBlur", "kind", "content_id", "contentId",
    "rotation", "remoteSrc", "iframeSrc", "iframe_src", "ad_campaign_id", "adCampaignId", "ad_campaign_item_id",
    "adCampaignItemId", "slot_timeline_id", "slotTimelineId", "ad_zone_id", "adZoneId", "zone_name", "zoneName",
    "creative_name", "creativeName", "creative_url", "creativeUrl", "mediaUrl", "creative_media_type",
    "creativeMediaType", "media_type", "mediaType", "start_date", "startDate", "end_date", "endDate", "start_time",
    "startTime", "end_time", "endTime", "skip_playback", "skipPlayback", "skip_reason", "skipReason"})};
using AdFieldMembers = MemberSlots<kAdFieldKeys>;

}  // namespace

SettingsPtr Settings::mergeAdFields(const ordered_json& o, const SettingsPtr& settings) {
  const AdFieldMembers m(o);
  SettingsPtr given = settings;
  if (!given) {
    if (const ordered_json* s = m.objectOrNull("settings")) given = Settings::fromJson(*s);
  }
  const Settings none;
  const Settings& g = given ? *given : none;
  auto integer = [&m](AdFieldMembers::Key key) { return [&m, key] { return m.lenientIntOf(key); }; };
  auto textOf = [&m](AdFieldMembers::Key key) { return [&m, key] { return m.strictText(key); }; };
  auto aliased = [&m](AdFieldMembers::KeyList keys) { return [&m, keys] { return m.firstNonEmptyText(keys); }; };

  auto s = std::make_shared<Settings>();
  s->duration = keepOr(g.duration, integer("duration"));
  s->transition = keepOr(g.transition, textOf("transition"));
  s->ratio = keepOr(g.ratio, textOf("ratio"));
  s->volume = keepOr(g.volume, integer("volume"));
  s->loop = keepOr(g.loop, [&] { return OptBool(m.strictBool("loop").value_or(false)); });
  s->other_media_default_volume = keepOr(g.other_media_default_volume, integer("other_media_default_volume"));
  s->is_paused = keepOr(g.is_paused, [&] { return m.strictBool("is_paused"); });
  s->html = keepOr(g.html, textOf("html"));
  s->text = keepOr(g.text, textOf("text"));
  s->fontSize = keepOr(g.fontSize, integer("fontSize"));
  s->fontFamily = keepOr(g.fontFamily, textOf("fontFamily"));
  s->fill = keepOr(g.fill, textOf("fill"));
  s->strokeWidth = keepOr(g.strokeWidth, integer("strokeWidth"));
  s->shadowBlur = keepOr(g.shadowBlur, integer("shadowBlur"));
  s->kind = keepOr(g.kind, textOf("kind"));
  s->content_id = keepOr(g.content_id, aliased({"content_id", "contentId"}));
  s->rotation = keepOr(g.rotation, integer("rotation"));
  s->remoteSrc = keepOr(g.remoteSrc, textOf("remoteSrc"));
  s->iframeSrc = keepOr(g.iframeSrc, aliased({"iframeSrc", "iframe_src"}));
  s->ad_campaign_id = keepOr(g.ad_campaign_id, aliased({"ad_campaign_id", "adCampaignId"}));
  s->ad_campaign_item_id = keepOr(g.ad_campaign_item_id, aliased({"ad_campaign_item_id", "adCampaignItemId"}));
  s->slot_timeline_id = keepOr(g.slot_timeline_id, aliased({"slot_timeline_id", "slotTimelineId"}));
  s->ad_zone_id = keepOr(g.ad_zone_id, aliased({"ad_zone_id", "adZoneId"}));
  s->zone_name = keepOr(g.zone_name, aliased({"zone_name", "zoneName"}));
  s->creative_name = keepOr(g.creative_name, aliased({"creative_name", "creativeName"}));
  s->creative_url = keepOr(g.creative_url, [&] {
    const ordered_json* v = m.firstPresent({"creative_url", "creativeUrl", "mediaUrl"});
    return v ? _cleanMediaUrl(*v) : std::nullopt;
  });
  s->creative_media_type = keepOr(
      g.creative_media_type, aliased({"creative_media_type", "creativeMediaType", "media_type", "mediaType"}));
  s->start_date = keepOr(g.start_date, aliased({"start_date", "startDate"}));
  s->end_date = keepOr(g.end_date, aliased({"end_date", "endDate"}));
  s->start_time = keepOr(g.start_time, aliased({"start_time", "startTime"}));
  s->end_time = keepOr(g.end_time, aliased({"end_time", "endTime"}));
  s->skip_playback = keepOr(g.skip_playback, [&] { return OptBool(m.isTrue("skip_playback") || m.isTrue("skipPlayback")); });
  s->skip_reason = keepOr(g.skip_reason, aliased({"skip_reason", "skipReason"}));
  // composition_campaign_id stays unset: the composition merge sets it again where it applies.
  return s;
}

std::optional<std::vector<ordered_json>> MediaItem::adScheduleRulesFromJson(const ordered_json& item) {
  const ordered_json* slot = objectOrNull(item, "ad_slot");
  const ordered_json* schedule = slot ? objectOrNull(*slot, "schedule") : nullptr;
  const ordered_json* rules = schedule ? member(*schedule, "rules") : nullptr;
  if (!rules || !rules->is_array()) return std::nullopt;
  std::vector<ordered_json> out;
  for (const auto& rule : *rules) {
    if (rule.is_object()) out.push_back(rule);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace lv
