// The screen for each state of the player model, as the root screen shows it.
#pragma once

#include <gtk/gtk.h>

#include "core/task.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "views/player_screen_model.hpp"

namespace lv {

// A new screen for the state (its widget, floating: the caller packs it):
//   initial, failure, connectionScreen  ConnectingView
//   noInternet                          NoInternetView
//   downloading                         DownloadingView
//   noContent                           NoContentView
//   pairedScreen                        QuarneliteView
//   campaignScreen, playlistScreen      a labelled placeholder (their screens come with playback)
GtkWidget* screenForState(MqttState state, const PlayerScreenModel& model);

// What the screens read of the live player model; they rebuild at each notification of
// `changes` (none: the model's own). Inline, so that only the code that shows screens for a
// live model refers to the model's methods.
inline PlayerScreenModel playerScreenModel(MqttViewModel& model, Notifier* changes = nullptr) {
  MqttViewModel* m = &model;
  return PlayerScreenModel{
      changes ? *changes : model,
      [m] { return m->state; },
      [m] { return m->overallProgress; },
      [m] { return m->playerCode; },
      // The model's tap hook keeps nothing: it only tells the model's listeners.
      [m](double, double) { m->notifyListeners(); },
      [m] { spawn(m->launchUrl(), "launchUrl"); },
  };
}

inline GtkWidget* screenForState(MqttState state, MqttViewModel& model) {
  return screenForState(state, playerScreenModel(model));
}

}  // namespace lv
