// The media of interactivity items: every map reached through "triggers", "content", "zones"
// and "mediaItems" (and the elements of lists) whose media type ("mediaType", else
// "media_type", lower case) names an image, a video or audio. Preparing them puts the local file
// of the trigger cache into "mediaUrl" and keeps the source URL as "_origin_url".
#pragma once

#include <vector>

#include "core/json.hpp"
#include "core/task.hpp"
#include "services/linux_interactivity.hpp"

namespace lv {

// Lower-case media type of a map (empty when it has none).
std::string triggerMediaType(const json& map);
bool isTriggerMediaMap(const json& map);
// Some media of the trigger still has its remote ("http...") URL.
bool triggerMediaWaiting(const json& trigger);
// Prunes the trigger cache to the items' source URLs and fetches every medium; true when each
// one got a local file, false when the download policy held one back. A failed download is
// raised at once.
Task<bool> prepareTriggerMedia(std::vector<TriggerItemPtr> items);

}  // namespace lv
