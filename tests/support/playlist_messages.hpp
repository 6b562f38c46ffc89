// Playlists as the CMS publishes them, read by the player's own model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "models/play_list_model.hpp"

namespace lvtest {

// One playlist ("Lobby", always playing, looping in `order`, 10 s per medium by default) of these
// media, from a publish_playlist message.
std::shared_ptr<lv::PlayListModel> alwaysPlayingPlaylist(std::vector<lv::json> media,
                                                         const std::string& order = "sequence");

}  // namespace lvtest
