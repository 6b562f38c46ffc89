#include "support/playlist_messages.hpp"

namespace lvtest {

std::shared_ptr<lv::PlayListModel> alwaysPlayingPlaylist(std::vector<lv::json> media, const std::string& order) {
  using lv::json;
  json playlist = {{"name", "Lobby"},
                   {"id", "pl-1"},
                   {"playback_type", "playlist"},
                   {"is_paused", false},
                   {"playlist_schedule", {{"always_play", true}}},
                   {"playback", {{"mode", "loop"}, {"count", 0}, {"order", order}}},
                   {"default", {{"duration", "10"}, {"transition", "none"}}},
                   {"media", media}};
  json message = {{"action", "publish_playlist"},
                  {"sender", "cms"},
                  {"data", {{"success", true}, {"message", "ok"}, {"playback_type", "playlist"},
                            {"playlists", json::array({playlist})}}}};
  return std::make_shared<lv::PlayListModel>(lv::playListModelFromJson(message.dump()));
}

}  // namespace lvtest
