// What the content rotation reads and moves on the player model, and the behaviour it borrows
// from the model and its transport. The player model builds one over its own fields; tests
// build one over fields of their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "models/play_list_model.hpp"
#include "services/on_demand_state.hpp"
#include "utils/mqtt_state.hpp"

namespace lv {

using Publish = std::function<void(const std::string& topic, const std::string& payload)>;

struct RotationContext {
  // Fields of the player model.
  std::shared_ptr<CampaignResponse>& campaigns;
  int& campaignIndex;
  TimerPtr& campaignTimer;
  std::shared_ptr<PlayListModel>& playlist;
  int& playlistIndex;
  TimerPtr& playlistTimer;
  MqttState& state;
  OnDemandState& onDemand;
  std::optional<std::string>& lastPlayingAnnouncement;
  std::optional<ordered_json>& lastNowPlaying;
  const std::string& playerCode;

  // Behaviour of the player model.
  std::function<bool(const RestrictionList&)> checkRestrictions;
  std::function<void()> notify;
  std::function<void()> campaignStep;         // the campaign rotation step, as a timer runs it
  std::function<void()> playlistStep;         // the playlist step, as a timer runs it
  std::function<void()> startPlaylistTimer;   // the playlist timer start

  // The transport and the kiosk layer.
  std::function<bool()> connected;
  Publish publish;           // QoS 0, not retained
  Publish publishUnbatched;  // QoS 0, not retained, past the data-saving batcher
  std::function<bool()> kioskShowing;
};

}  // namespace lv
