// The playlist screen of the player model: its playlist, playlist index, downloaded files,
// notifications, playlist timer start and tap hook. Include this where the root screen creates
// the screen.
#pragma once

#include "view_models/mqtt_view_model.hpp"
#include "views/play_list_view/playlist_screen.hpp"

namespace lv {

// Works with any model that has the player model's members used here.
template <class Model>
PlaylistScreenContext playlistScreenContextFor(Model& model) {
  PlaylistScreenContext ctx;
  ctx.playlist = [&model] { return model.playlist; };
  ctx.playlistIndex = [&model] { return model.playlistIndex; };
  ctx.hasLocalFiles = [&model] { return !model.playlistLocalFiles.empty(); };
  ctx.changes = &model;
  ctx.startPlaylistTimer = [&model] { model.startPlaylistTimer(); };
  // The model's tap hook keeps nothing: it only tells the model's listeners.
  ctx.onTap = [&model](double, double) { model.notifyListeners(); };
  return ctx;
}

inline PlaylistScreen::PlaylistScreen(MqttViewModel& model) : PlaylistScreen(playlistScreenContextFor(model)) {}

}  // namespace lv
