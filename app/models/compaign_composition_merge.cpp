// Filling composition items with the zones of the composition they refer to, at any depth,
// and the look-ups the playback side uses at play time.
//
// A composition that is being expanded on the current path is not expanded again inside
// itself (a self-reference or a cycle of references keeps the zones it had), and expansion
// stops beyond kMaxCompositionDepth levels. Each composition's zones are expanded once per
// normalisation and shared by every item that refers to it, and the items added in all stay
// under kMaxExpandedCompositionItems (each item counted once where a walk of the result meets
// it, not again at every composition around it), so a message whose compositions refer to each
// other many times over costs work in proportion to its size, not to the number of paths
// through it.
#include <limits>
#include <map>

#include "core/text.hpp"
#include "models/compaign_nesting.hpp"
#include "models/compaign_registry.hpp"

namespace lv {

namespace {

enum class Side { own, linked };

Side pickSide(const std::optional<ZoneList>& own, const std::optional<ZoneList>& linked) {
  auto empty = [](const std::optional<ZoneList>& z) { return !z || z->empty(); };
  if (empty(linked)) return Side::own;
  if (empty(own)) return Side::linked;
  if (MediaItem::_zonesHaveNestedComposition(own) && !MediaItem::_zonesHaveNestedComposition(linked)) return Side::own;
  if (MediaItem::_zonesHaveRenderableShapes(linked) && !MediaItem::_zonesHaveRenderableShapes(own)) return Side::linked;
  if (MediaItem::_zonesHaveStickerLayers(linked) && !MediaItem::_zonesHaveStickerLayers(own)) return Side::linked;
  if (linked->size() > own->size()) return Side::linked;
  if (MediaItem::_zoneMediaCount(linked) > MediaItem::_zoneMediaCount(own)) return Side::linked;
  return Side::own;
}

template <typename Test>
bool anyItem(const std::optional<ZoneList>& zones, Test test) {
  if (!zones) return false;
  for (const ZonePtr& zone : *zones) {
    if (!zone || !zone->mediaItems) continue;
    for (const MediaItemPtr& item : *zone->mediaItems) {
      if (item && test(*item)) return true;
    }
  }
  return false;
}

std::string lowerType(const MediaItem& item) { return toLower(item.mediaType.value_or("")); }
bool hasZones(const std::optional<ZoneList>& zones) { return zones && !zones->empty(); }

// Looks for the first campaign satisfying `test` in the registry, then in `campaigns`.
template <typename Test>
CampaignPtr firstCandidate(const CampaignList& campaigns, Test test) {
  for (const CampaignList* list : {&globalCompositionCampaigns(), &campaigns}) {
    for (const CampaignPtr& c : *list) {
      if (c && test(*c)) return c;
    }
  }
  return nullptr;
}

bool idEquals(const Campaign& c, const std::string& id) { return c.campaign_id && *c.campaign_id == id; }

MediaItemPtr withZones(const MediaItem& item, SchedulePtr schedule, ZoneList zones) {
  auto out = std::make_shared<MediaItem>();
  out->settings = item.settings;
  out->schedule = std::move(schedule);
  out->mediaType = item.mediaType;
  out->mediaUrl = item.mediaUrl;
  out->canvas = item.canvas;
  out->id = item.id;
  out->zones = std::move(zones);
  return out;
}

SchedulePtr scheduleOrAlwaysPlay(const MediaItem& item) { return item.schedule ? item.schedule : Schedule::alwaysPlay(); }

// Media items in the zones as a walk of them sees them: each item, then its own zones; a zone
// reached through several items counts each time. Counts saturate far above the bound.
class ItemCount {
 public:
  size_t of(const ZoneList& zones) {
    size_t n = 0;
    for (const ZonePtr& zone : zones) n = add(n, zone ? of(zone) : 0);
    return n;
  }

 private:
  static constexpr size_t kSaturated = std::numeric_limits<size_t>::max() / 4;
  static size_t add(size_t a, size_t b) { return a >= kSaturated - b ? kSaturated : a + b; }
  size_t of(const ZonePtr& zone) {
    if (auto known = counted_.find(zone.get()); known != counted_.end()) return known->second.second;
    size_t n = 0;
    if (zone->mediaItems)
      for (const MediaItemPtr& item : *zone->mediaItems)
        if (item) n = add(n, add(1, item->zones ? of(*item->zones) : 0));
    // The zone is held with its count, so its address names it for the whole normalisation.
    counted_[zone.get()] = {zone, n};
    return n;
  }
  std::map<const CampaignZone*, std::pair<ZonePtr, size_t>> counted_;
};

// The campaigns whose zones are being expanded on the current path, the expansions already
// made in this normalisation, and the items they added.
class MergePath {
 public:
  explicit MergePath(const CampaignList& comps) : comps_(comps) {}
  const CampaignList& comps() const { return comps_; }

  // The merged zones of a composition expanded before at this nesting level (none inside: its
  // zones unchanged). The level is part of the key, so the depth limit cuts every copy alike.
  const std::optional<ZoneList>* expansionOf(const Campaign* c) const {
    auto it = expansions_.find({c, NestingScope::current()});
    return it == expansions_.end() ? nullptr : &it->second;
  }
  void keepExpansion(const Campaign* c, std::optional<ZoneList> merged) {
    expansions_[{c, NestingScope::current()}] = std::move(merged);
  }

  // The items added so far.
  size_t added() const { return added_; }
  // Takes `zones` into the budget of added items; false (and one log line) when they do not fit.
  // `counted` of their items were taken in already, by the nested items expanded inside them,
  // so each item is counted once however deep it lies.
  bool admit(const ZoneList& zones, size_t counted, const MediaItem& item) {
    size_t all = counter_.of(zones);
    size_t n = all > counted ? all - counted : 0;
    if (!overBudget_ && n <= kMaxExpandedCompositionItems - added_) {
      added_ += n;
      return true;
    }
    overBudget_ = true;
    NestingOperation::logCut("[Composition] Compositions expand to more than " +
                             std::to_string(kMaxExpandedCompositionItems) + " media items; item " +
                             item.id.value_or("null") + " and later ones are not expanded further");
    return false;
  }

  bool contains(const Campaign& c) const {
    const std::string id = trim(c.campaign_id.value_or(""));
    for (const Campaign* p : path_) {
      if (p == &c || (!id.empty() && trim(p->campaign_id.value_or("")) == id)) return true;
    }
    return false;
  }
  void push(const Campaign* c) { path_.push_back(c); }
  void pop() { path_.pop_back(); }

 private:
  const CampaignList& comps_;
  std::vector<const Campaign*> path_;
  std::map<std::pair<const Campaign*, int>, std::optional<ZoneList>> expansions_;
  ItemCount counter_;
  size_t added_ = 0;
  bool overBudget_ = false;
};

class PathEntry {
 public:
  PathEntry(MergePath& path, const Campaign* c) : path_(path), active_(c != nullptr) {
    if (active_) path_.push(c);
  }
  ~PathEntry() {
    if (active_) path_.pop();
  }
  PathEntry(const PathEntry&) = delete;
  PathEntry& operator=(const PathEntry&) = delete;

 private:
  MergePath& path_;
  bool active_;
};

std::optional<ZoneList> mergeZoneList(const ZoneList& zones, MergePath& path);

MediaItemPtr mergeItem(const MediaItemPtr& item, MergePath& path) {
  NestingScope nesting;
  if (nesting.tooDeep()) {
    NestingOperation::logCut("[Composition] Compositions nested deeper than " + std::to_string(kMaxCompositionDepth) +
                             " levels; item " + item->id.value_or("null") + " is not expanded further");
    return item;
  }
  auto expandable = [&](CampaignPtr c) { return c && !path.contains(*c) ? c : nullptr; };
  const std::string type = lowerType(*item);
  MediaItemPtr result = item;
  CampaignPtr source;  // the composition whose zones the result now shows

  if (type == "composition") {
    CampaignPtr linked = findLinkedCompositionCampaign(*item, path.comps());
    if (!linked && path.comps().size() == 1) linked = path.comps().front();
    linked = expandable(linked);
    static const std::optional<ZoneList> kNone;
    const std::optional<ZoneList>& linkedZones = linked ? linked->zones : kNone;
    Side side = pickSide(item->zones, linkedZones);
    const std::optional<ZoneList>& zones = side == Side::linked ? linkedZones : item->zones;
    if (hasZones(zones)) {
      result = withZones(*item, scheduleOrAlwaysPlay(*item), *zones);
      if (side == Side::linked) source = linked;
    }
  } else if (type == "content" && item->settings && !trim(item->settings->composition_campaign_id.value_or("")).empty()) {
    CampaignPtr linked = expandable(findLinkedCompositionCampaign(*item, path.comps()));
    if (linked && hasZones(linked->zones)) {
      const Settings& s = *item->settings;
      auto settings = std::make_shared<Settings>();
      settings->duration = s.duration;
      settings->html = s.html;
      settings->text = s.text;
      settings->fill = s.fill;
      settings->kind = s.kind;
      settings->content_id = s.content_id;
      settings->composition_campaign_id = linked->campaign_id ? linked->campaign_id : s.composition_campaign_id;
      auto rebuilt = std::make_shared<MediaItem>();
      rebuilt->settings = settings;
      rebuilt->schedule = scheduleOrAlwaysPlay(*item);
      rebuilt->mediaType = "composition";
      rebuilt->zones = linked->zones;
      rebuilt->canvas = item->canvas ? item->canvas : linked->canvas;
      rebuilt->id = item->id;
      result = rebuilt;
      source = linked;
    }
  }

  if (!hasZones(result->zones)) return result;
  std::optional<ZoneList> merged;
  const size_t countedBefore = path.added();
  if (const std::optional<ZoneList>* known = source ? path.expansionOf(source.get()) : nullptr) {
    merged = *known;
  } else {
    PathEntry entry(path, source.get());
    merged = mergeZoneList(*result->zones, path);
    if (source) path.keepExpansion(source.get(), merged);
  }
  if (merged) result = withZones(*result, result->schedule, std::move(*merged));
  // The zones of a composition that this item now shows count against the budget.
  if (source && !path.admit(*result->zones, path.added() - countedBefore, *item)) return item;
  return result;
}

// The merged list, or none when no zone changed.
std::optional<ZoneList> mergeZoneList(const ZoneList& zones, MergePath& path) {
  std::optional<ZoneList> out;
  for (size_t i = 0; i < zones.size(); ++i) {
    const ZonePtr& zone = zones[i];
    ZonePtr merged = zone;
    if (zone && zone->mediaItems) {
      std::optional<MediaItemList> items;
      const MediaItemList& old = *zone->mediaItems;
      for (size_t k = 0; k < old.size(); ++k) {
        MediaItemPtr m = old[k] ? mergeItem(old[k], path) : old[k];
        if (m != old[k] && !items) items.emplace(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(k));
        if (items) items->push_back(m);
      }
      if (items) {
        merged = CampaignZone::make({.id = zone->id,
                                     .x = zone->x,
                                     .y = zone->y,
                                     .width = zone->width,
                                     .height = zone->height,
                                     .mediaItems = std::move(items)});
      }
    }
    if (merged != zone && !out) out.emplace(zones.begin(), zones.begin() + static_cast<std::ptrdiff_t>(i));
    if (out) out->push_back(merged);
  }
  return out;
}

}  // namespace

size_t MediaItem::_zoneMediaCount(const std::optional<ZoneList>& zones) {
  size_t n = 0;
  if (!zones) return 0;
  for (const ZonePtr& zone : *zones) {
    if (zone && zone->mediaItems) n += zone->mediaItems->size();
  }
  return n;
}

bool MediaItem::_zonesHaveNestedComposition(const std::optional<ZoneList>& zones) {
  return anyItem(zones, [](const MediaItem& m) { return lowerType(m) == "composition"; });
}

bool MediaItem::_zonesHaveRenderableShapes(const std::optional<ZoneList>& zones) {
  return anyItem(zones,
                 [](const MediaItem& m) { return lowerType(m) == "shape" && contains(m.mediaUrl.value_or(""), "<svg"); });
}

bool MediaItem::_zonesHaveStickerLayers(const std::optional<ZoneList>& zones) {
  return anyItem(zones, [](const MediaItem& m) { return MediaItem::looksLikeSticker(m); });
}

std::optional<ZoneList> MediaItem::_pickCompositionZones(const std::optional<ZoneList>& own,
                                                        const std::optional<ZoneList>& linked) {
  return pickSide(own, linked) == Side::linked ? linked : own;
}

CampaignPtr findLinkedCompositionCampaign(const MediaItem& item, const CampaignList& campaigns) {
  if (globalCompositionCampaigns().empty() && campaigns.empty()) return nullptr;
  const Settings* s = item.settings.get();

  const std::string cid = s ? trim(s->composition_campaign_id.value_or("")) : "";
  if (!cid.empty()) {
    if (CampaignPtr c = firstCandidate(campaigns, [&](const Campaign& k) { return idEquals(k, cid); })) return c;
    if (!startsWith(cid, "composition_")) {
      const std::string prefixed = "composition_" + cid;
      if (CampaignPtr c = firstCandidate(campaigns, [&](const Campaign& k) { return idEquals(k, prefixed); })) return c;
    }
  }
  const std::string content = s ? trim(s->content_id.value_or("")) : "";
  if (!content.empty()) {
    const std::string prefixed = "composition_" + content;
    auto test = [&](const Campaign& k) { return idEquals(k, prefixed) || idEquals(k, content); };
    if (CampaignPtr c = firstCandidate(campaigns, test)) return c;
  }
  const std::string name = s ? lowerText(trim(s->creative_name.value_or(""))) : "";
  if (!name.empty()) {
    auto test = [&](const Campaign& k) { return lowerText(trim(k.campaign_name.value_or(""))) == name; };
    if (CampaignPtr c = firstCandidate(campaigns, test)) return c;
  }
  CampaignPtr onlyLayout;
  size_t layouts = 0;
  for (const CampaignList* list : {&globalCompositionCampaigns(), &campaigns}) {
    for (const CampaignPtr& c : *list) {
      if (c && c->isCompositionLayout()) {
        ++layouts;
        onlyLayout = c;
      }
    }
  }
  return layouts == 1 ? onlyLayout : nullptr;
}

MediaItemPtr resolveCompositionMediaItem(const MediaItemPtr& item, const CampaignList& campaigns) {
  if (!item || lowerType(*item) != "composition") return item;
  CampaignPtr linked = findLinkedCompositionCampaign(*item, campaigns);
  std::optional<ZoneList> zones = MediaItem::_pickCompositionZones(item->zones, linked ? linked->zones : std::nullopt);
  if (!hasZones(zones)) return item;
  return withZones(*item, scheduleOrAlwaysPlay(*item), std::move(*zones));
}

CampaignList _mergeCompositionPlaceholders(const CampaignList& campaigns) {
  CampaignList comps = globalCompositionCampaigns();
  if (comps.empty()) {
    for (const CampaignPtr& c : campaigns) {
      if (c->isCompositionLayout()) comps.push_back(c);
    }
  }
  if (comps.empty()) return campaigns;
  MergePath path(comps);
  CampaignList out;
  out.reserve(campaigns.size());
  for (const CampaignPtr& c : campaigns) {
    if (!c->zones) {
      out.push_back(c);
      continue;
    }
    PathEntry entry(path, c.get());
    std::optional<ZoneList> merged = mergeZoneList(*c->zones, path);
    if (!merged) {
      out.push_back(c);
      continue;
    }
    auto copy = std::make_shared<Campaign>(*c);
    copy->zones = std::move(merged);
    out.push_back(copy);
  }
  return out;
}

}  // namespace lv
