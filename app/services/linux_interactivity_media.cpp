#include "services/linux_interactivity_media.hpp"

#include <functional>
#include <set>

#include "core/text.hpp"
#include "services/linux_asset_cache.hpp"

namespace lv {

namespace {
constexpr const char* kNestedKeys[] = {"triggers", "content", "zones", "mediaItems"};

// Visits every map reachable from the value, depth first, a map before what it holds.
void walkMaps(json& value, const std::function<void(json&)>& visit) {
  if (value.is_array()) {
    for (auto& element : value) walkMaps(element, visit);
    return;
  }
  if (!value.is_object()) return;
  visit(value);
  for (const char* key : kNestedKeys) {
    auto it = value.find(key);
    if (it != value.end()) walkMaps(*it, visit);
  }
}

std::string sourceUrlOf(const json& map) {
  auto origin = map.find("_origin_url");
  if (origin != map.end()) return origin->is_string() ? origin->get<std::string>() : std::string();
  auto url = map.find("mediaUrl");
  return url != map.end() && url->is_string() ? url->get<std::string>() : std::string();
}

bool mapWaiting(const json& map);

bool valueWaiting(const json& value) {
  if (value.is_array()) {
    for (const auto& element : value)
      if (valueWaiting(element)) return true;
    return false;
  }
  return value.is_object() && mapWaiting(value);
}

bool mapWaiting(const json& map) {
  if (isTriggerMediaMap(map)) {
    auto url = map.find("mediaUrl");
    if (url != map.end() && startsWith(textForm(*url), "http")) return true;
  }
  for (const char* key : {"content", "zones", "mediaItems"}) {
    auto it = map.find(key);
    if (it != map.end() && valueWaiting(*it)) return true;
  }
  return false;
}
}  // namespace

std::string triggerMediaType(const json& map) {
  auto it = map.find("mediaType");
  if (it == map.end()) it = map.find("media_type");
  return it == map.end() ? std::string() : toLower(textForm(*it));
}

bool isTriggerMediaMap(const json& map) {
  const std::string type = triggerMediaType(map);
  return contains(type, "image") || contains(type, "video") || contains(type, "audio");
}

bool triggerMediaWaiting(const json& trigger) { return trigger.is_object() && mapWaiting(trigger); }

Task<bool> prepareTriggerMedia(std::vector<TriggerItemPtr> items) {
  std::vector<json*> media;
  std::set<std::string> sources;
  for (auto& item : items)
    walkMaps(*item, [&](json& map) {
      if (!isTriggerMediaMap(map)) return;
      media.push_back(&map);
      const std::string source = sourceUrlOf(map);
      if (startsWith(source, "http")) sources.insert(source);
    });
  auto& cache = LinuxAssetCache::instance();
  Future<void> retained = cache.retain(std::move(sources));
  co_await retained;
  bool ready = true;
  for (json* map : media) {
    auto url = map->find("mediaUrl");
    if (url == map->end() || !url->is_string()) continue;
    const std::string source = sourceUrlOf(*map);
    // Built outside the await: g++ 12 frees a defaulted argument of an awaited call twice.
    AssetFetchOptions options;
    Future<std::optional<std::string>> fetched = cache.fetch(source, std::move(options));
    std::optional<std::string> path = co_await fetched;
    if (!path) {
      ready = false;
      continue;
    }
    (*map)["_origin_url"] = source;
    (*map)["mediaUrl"] = *path;
  }
  co_return ready;
}

}  // namespace lv
