#include "models/compaign_registry.hpp"
#include "models/compaign_document.hpp"

#include <unordered_map>

#include "core/text.hpp"
#include "models/compaign_json_read.hpp"
#include "models/compaign_nesting.hpp"

namespace lv {

using namespace model_json;

namespace {

CampaignList& campaignRegistry() {
  static CampaignList campaigns;
  return campaigns;
}

constexpr const char* kStandaloneKeys[] = {"compositions", "compositionCampaigns", "composition_campaigns",
                                           "compositionLayouts", "composition_layouts"};

std::string trimmedId(const Campaign& c) { return trim(c.campaign_id.value_or("")); }
std::string lowerName(const Campaign& c) { return lowerText(trim(c.campaign_name.value_or(""))); }
std::string orNull(const OptText& t) { return t.value_or("null"); }

std::string withoutFirstPrefix(const std::string& s) {
  static const std::string kPrefix = "composition_";
  size_t at = s.find(kPrefix);
  if (at == std::string::npos) return s;
  return s.substr(0, at) + s.substr(at + kPrefix.size());
}

bool registryHasZones(const std::optional<ZoneList>& zones) { return zones && !zones->empty(); }

// Tests on a value's text form that only a text can pass: the text form of a number, of true
// or false, or of an object or list (its JSON) neither starts with a word's letters nor equals
// the word. The collection asks them of every object of a message, so no text is made for them.
bool textStartsWith(const ordered_json* value, std::string_view prefix) {
  return value && value->is_string() && std::string_view(value->get_ref<const std::string&>()).starts_with(prefix);
}
bool textIsIgnoringCase(const ordered_json* value, std::string_view word) {
  return value && value->is_string() && equalsIgnoringAsciiCase(value->get_ref<const std::string&>(), word);
}

}  // namespace

const CampaignList& globalCompositionCampaigns() { return campaignRegistry(); }

void setGlobalCompositionCampaigns(const CampaignList& campaigns) { campaignRegistry() = CampaignList(campaigns); }

// Collection -----------------------------------------------------------------------------------

bool _isCompositionCampaignMap(const ordered_json& map) {
  if (textStartsWith(firstPresent(map, {"campaign_id", "campaignId"}), "composition_")) return true;
  return textIsIgnoringCase(firstPresent(map, {"playback_type", "playbackType"}), "composition");
}

CampaignPtr _campaignFromCompositionMediaMap(const ordered_json& map) {
  std::optional<ZoneList> zones = MediaItem::parseNestedZones(map);
  if (!registryHasZones(zones)) return nullptr;
  const ordered_json* comp = MediaItem::compositionMapFromJson(map);

  OptText id = compositionCampaignIdFromJson(map, nullptr);
  if (!id) id = MediaItem::compositionIdFromMap(comp);
  if (!id) id = "composition_" + textFormOf(map, "id").value_or("embedded");

  std::optional<Resolution> resolution;
  if (const ordered_json* r = objectOrNull(map, "resolution")) {
    resolution = Resolution::fromJson(*r);
  } else if (comp) {
    ordered_json size = ordered_json::object();
    size["width"] = member(*comp, "width") ? *member(*comp, "width") : ordered_json(nullptr);
    size["height"] = member(*comp, "height") ? *member(*comp, "height") : ordered_json(nullptr);
    resolution = Resolution::fromJson(size);
  } else if (const ordered_json* holder = firstPresent(map, {"composition", "layout"})) {
    if (const ordered_json* r = objectOrNull(*holder, "resolution")) resolution = Resolution::fromJson(*r);
  }

  OptText name = comp ? textForm(present(*comp, "name")) : std::nullopt;
  if (!name) name = textForm(firstPresent(map, {"composition_name", "campaign_name", "name"}));

  CampaignSchedule schedule{.always_play = true};
  if (const ordered_json* s = objectOrNull(map, "campaign_schedule")) schedule = CampaignSchedule::fromJson(*s);

  return std::make_shared<Campaign>(Campaign{.playback_type = "campaign",
                                             .campaign_id = id,
                                             .campaign_name = name.value_or("Composition"),
                                             .resolution = resolution,
                                             .campaign_schedule = schedule,
                                             .zones = std::move(zones)});
}

void _collectCompositionCampaignsFromJson(const ordered_json& value, CampaignList& out) {
  if (value.is_array()) {
    for (const auto& entry : value) _collectCompositionCampaignsFromJson(entry, out);
    return;
  }
  if (!value.is_object()) return;
  if (_isCompositionCampaignMap(value)) out.push_back(Campaign::fromJson(value));
  if (textIsIgnoringCase(firstPresent(value, {"mediaType", "media_type"}), "composition")) {
    if (CampaignPtr c = _campaignFromCompositionMediaMap(value)) out.push_back(c);
  }
  if (const ordered_json* properties = objectOrNull(value, "properties")) {
    if (const ordered_json* comp = objectOrNull(*properties, "composition")) {
      ordered_json holder = ordered_json::object();
      const ordered_json* id = member(value, "id");
      holder["id"] = id ? *id : ordered_json(nullptr);
      holder["composition"] = *comp;
      if (CampaignPtr c = _campaignFromCompositionMediaMap(holder)) out.push_back(c);
    }
  }
  for (const auto& entry : value.get_ref<const ordered_json::object_t&>()) {
    _collectCompositionCampaignsFromJson(entry.second, out);
  }
}

// De-duplication, hydration, standalone compositions -----------------------------------------

size_t _campaignZoneCount(const Campaign& campaign) { return campaign.zones ? campaign.zones->size() : 0; }

CampaignList _dedupeCampaignsById(const CampaignList& campaigns) {
  CampaignList out;
  std::unordered_map<std::string, size_t> places;
  for (const CampaignPtr& c : campaigns) {
    if (!c) continue;
    std::string key = trimmedId(*c);
    if (key.empty()) continue;
    auto [at, isNew] = places.try_emplace(std::move(key), out.size());
    if (isNew) {
      out.push_back(c);
    } else if (_campaignZoneCount(*c) > _campaignZoneCount(*out[at->second])) {
      out[at->second] = c;
    }
  }
  return out;
}

bool _compositionCampaignIdsMatch(const OptText& rawA, const OptText& rawB) {
  if (!rawA || !rawB) return false;
  std::string a = trim(*rawA), b = trim(*rawB);
  if (a.empty() || b.empty()) return false;
  if (a == b || a == withoutFirstPrefix(b) || "composition_" + a == b) return true;
  std::string strippedA = withoutFirstPrefix(a);
  return !strippedA.empty() && strippedA == withoutFirstPrefix(b);
}

CampaignPtr _findRegisteredCompositionForCampaign(const Campaign& c, const CampaignList& registry) {
  const std::string name = lowerName(c);
  CampaignPtr best;
  for (const CampaignPtr& k : registry) {
    bool matches = _compositionCampaignIdsMatch(c.campaign_id, k->campaign_id) || (!name.empty() && name == lowerName(*k));
    if (matches && (!best || _campaignZoneCount(*k) > _campaignZoneCount(*best))) best = k;
  }
  return best;
}

CampaignList _hydratePlayerCampaignsFromCompositions(const CampaignList& campaigns, const CampaignList& registry) {
  if (registry.empty()) return campaigns;
  CampaignList out;
  out.reserve(campaigns.size());
  for (const CampaignPtr& c : campaigns) {
    CampaignPtr k = _findRegisteredCompositionForCampaign(*c, registry);
    if (!k || _campaignZoneCount(*c) >= _campaignZoneCount(*k)) {
      out.push_back(c);
      continue;
    }
    compositionLog("[Composition] Hydrating \"" + orNull(c->campaign_name) + "\" (" +
                   std::to_string(_campaignZoneCount(*c)) + " zone(s)) from registry (" +
                   std::to_string(_campaignZoneCount(*k)) + " zone(s), id=" + orNull(k->campaign_id) + ")");
    std::optional<CampaignSchedule> schedule = c->campaign_schedule ? c->campaign_schedule : k->campaign_schedule;
    if (!schedule) schedule = CampaignSchedule{.always_play = true};
    out.push_back(std::make_shared<Campaign>(Campaign{
        .playback_type = "composition",
        .campaign_id = k->campaign_id ? k->campaign_id : c->campaign_id,
        .campaign_name = c->campaign_name ? c->campaign_name : k->campaign_name,
        .resolution = k->resolution ? k->resolution : c->resolution,
        .canvas = c->canvas ? c->canvas : k->canvas,
        .campaign_schedule = schedule,
        .campaign_settings = c->campaign_settings ? c->campaign_settings : k->campaign_settings,
        .zones = k->zones,
        .is_paused = c->is_paused,
        .player_tags = c->player_tags,
        .play_mode = c->play_mode}));
  }
  return out;
}

bool _isCompositionRepresentedInPlayerList(const Campaign& s, const CampaignList& campaigns) {
  const std::string name = lowerName(s);
  for (const CampaignPtr& p : campaigns) {
    if (_compositionCampaignIdsMatch(p->campaign_id, s.campaign_id)) return true;
    if (!name.empty() && name == lowerName(*p) &&
        (p->isCompositionLayout() || _campaignZoneCount(*p) >= _campaignZoneCount(s))) {
      return true;
    }
  }
  return false;
}

CampaignList _appendMissingStandaloneCompositions(const CampaignList& campaigns, const CampaignList& standalone) {
  if (standalone.empty()) return campaigns;
  CampaignList out = campaigns;
  for (const CampaignPtr& s : standalone) {
    if (!s->isCompositionLayout() || _isCompositionRepresentedInPlayerList(*s, out)) continue;
    compositionLog("[Composition] Adding \"" + orNull(s->campaign_name) + "\" to rotation (" +
                   std::to_string(_campaignZoneCount(*s)) + " zone(s), id=" + orNull(s->campaign_id) + ")");
    out.push_back(std::make_shared<Campaign>(
        Campaign{.playback_type = "composition",
                 .campaign_id = s->campaign_id,
                 .campaign_name = s->campaign_name,
                 .resolution = s->resolution,
                 .canvas = s->canvas,
                 .campaign_schedule = s->campaign_schedule ? s->campaign_schedule : CampaignSchedule{.always_play = true},
                 .campaign_settings = s->campaign_settings,
                 .zones = s->zones,
                 .is_paused = s->is_paused}));
  }
  return out;
}

// The message ------------------------------------------------------------------------------------

namespace {

// The compositions of a message that nests within the depth bound.
MessageCompositions compositionsOf(const ordered_json& message) {
  MessageCompositions out;
  const ordered_json* data = objectOrNull(message, "data");
  if (!data) return out;
  out.dataIsObject = true;
  _collectCompositionCampaignsFromJson(*data, out.collected);
  for (const char* key : kStandaloneKeys) {
    const ordered_json* list = member(*data, key);
    if (!list || !list->is_array()) continue;
    for (const auto& entry : *list) {
      if (!entry.is_object() || !_isCompositionCampaignMap(entry)) continue;
      CampaignPtr c = Campaign::fromJson(entry);
      out.collected.push_back(c);
      out.standalone.push_back(c);
    }
  }
  return out;
}

}  // namespace

MessageCompositions readMessageCompositions(const ordered_json& rawMessage) {
  NestingOperation operation;
  ordered_json storage;
  return compositionsOf(boundedMessage(rawMessage, storage));
}

MessageCompositions readMessageCompositions(const CampaignDocument& document) {
  if (!document.withinDepthBound) return readMessageCompositions(document.value);
  NestingOperation operation;
  return compositionsOf(document.value);
}

CampaignResponsePtr normalizeCampaignResponse(const CampaignResponsePtr& response, const ordered_json& rawMessage) {
  return normalizeCampaignResponse(response, readMessageCompositions(rawMessage));
}

CampaignResponsePtr normalizeCampaignResponse(const CampaignResponsePtr& response,
                                              const MessageCompositions& compositions) {
  if (!compositions.dataIsObject) return response;
  NestingOperation operation;
  const CampaignList& collected = compositions.collected;
  const CampaignList& standalone = compositions.standalone;

  static const CampaignList kNoCampaigns;
  const std::shared_ptr<CampaignData> oldData = response ? response->data : nullptr;
  const CampaignList& players = oldData && oldData->playerCampaigns ? *oldData->playerCampaigns : kNoCampaigns;

  CampaignList candidates = collected;
  for (const CampaignPtr& p : players) {
    if (p->isCompositionLayout()) candidates.push_back(p);
  }
  CampaignList registered = _dedupeCampaignsById(candidates);
  setGlobalCompositionCampaigns(registered);

  CampaignList hydrated =
      _hydratePlayerCampaignsFromCompositions(_dedupeCampaignsById(players.empty() ? collected : players), registered);
  CampaignList appended = _appendMissingStandaloneCompositions(hydrated, _dedupeCampaignsById(standalone));
  CampaignList result = _mergeCompositionPlaceholders(appended);

  auto newData = std::make_shared<CampaignData>(CampaignData{.success = oldData ? oldData->success : std::nullopt,
                                                             .message = oldData ? oldData->message : std::nullopt,
                                                             .playerCampaigns = std::move(result)});
  return std::make_shared<CampaignResponse>(CampaignResponse{.action = response ? response->action : std::nullopt,
                                                             .sender = response ? response->sender : std::nullopt,
                                                             .data = std::move(newData)});
}

}  // namespace lv
