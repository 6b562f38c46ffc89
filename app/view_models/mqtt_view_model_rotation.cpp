// Campaign and playlist rotation of the player model, what it reports as playing, and the
// on-demand commands. The logic lives in CampaignRotation and PlaylistRotation; this file binds
// them to the model's fields, its transport and the kiosk layer.
#include <stdexcept>

#include "models/compaign_model.hpp"
#include "models/play_list_model.hpp"
#include "platform/url_launcher.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "services/mqtt_client_service.hpp"
#include "services/on_demand_state.hpp"
#include "view_models/campaign_rotation.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "view_models/playing_reports.hpp"
#include "view_models/playlist_rotation.hpp"
#include "view_models/rotation_schedule.hpp"

namespace lv {

namespace {

RotationContext rotationOf(MqttViewModel& m) {
  if (!m.onDemand) m.onDemand = std::make_unique<OnDemandState>();
  return RotationContext{
      m.campaigns,
      m.campaignIndex,
      m.campaignTimer,
      m.playlist,
      m.playlistIndex,
      m.playlistTimer,
      m.state,
      *m.onDemand,
      m.lastPlayingAnnouncement,
      m.lastNowPlaying,
      m.playerCode,
      [&m](const RestrictionList& restrictions) { return m.checkRestrictions(restrictions); },
      [&m] { m.notifyListeners(); },
      [&m] { m._updateIndexForCampain(); },
      [&m] { m._updateIndex(); },
      [&m] { m.startPlaylistTimer(); },
      [&m] { return m.service.isConnected(); },
      [&m](const std::string& topic, const std::string& payload) {
        m.service.publish(topic, payload, MqttQos::atMostOnce, false);
      },
      [&m](const std::string& topic, const std::string& payload) { m.service.publishUnbatched(topic, payload); },
      [] { return KioskCampaignService::instance().showing(); },
  };
}

}  // namespace

void MqttViewModel::startPlaylistTimerForCampaign() {
  RotationContext context = rotationOf(*this);
  CampaignRotation(context).startTimer();
}

void MqttViewModel::_updateIndexForCampain() {
  RotationContext context = rotationOf(*this);
  CampaignRotation(context).step();
}

int MqttViewModel::currentDurationOfCampaign() {
  RotationContext context = rotationOf(*this);
  return CampaignRotation(context).currentDuration();
}

bool MqttViewModel::campaignPlaysNowAt(int index) {
  RotationContext context = rotationOf(*this);
  return CampaignRotation(context).durationAt(index) > 0;
}

void MqttViewModel::_selectCompositionCampaignIndexIfPresent() {
  RotationContext context = rotationOf(*this);
  CampaignRotation(context).selectPlayableIndex();
}

bool MqttViewModel::_campaignIsPlayable(const Campaign& campaign) {
  RotationContext context = rotationOf(*this);
  return CampaignRotation(context).isPlayable(campaign);
}

bool MqttViewModel::isOnDemandNow(const std::string& campaignId) {
  return onDemand && onDemand->isFor(campaignId);
}

Task<void> MqttViewModel::_playOnDemand(json message) {
  RotationContext context = rotationOf(*this);
  CampaignRotation(context).playOnDemand(message);
  co_return;
}

void MqttViewModel::_stopOnDemand() {
  RotationContext context = rotationOf(*this);
  CampaignRotation(context).stopOnDemand();
}

void MqttViewModel::_reannouncePlaying() {
  RotationContext context = rotationOf(*this);
  PlayingReports(context).reannouncePlaying();
}

void MqttViewModel::_publishNowPlaying(const ordered_json& record, bool remember) {
  RotationContext context = rotationOf(*this);
  PlayingReports(context).publishNowPlaying(record, remember);
}

void MqttViewModel::startPlaylistTimer() {
  RotationContext context = rotationOf(*this);
  PlaylistRotation(context).startTimer();
}

void MqttViewModel::_updateIndex() {
  RotationContext context = rotationOf(*this);
  PlaylistRotation(context).step();
}

int MqttViewModel::currentDuration() {
  RotationContext context = rotationOf(*this);
  return PlaylistRotation(context).currentDuration();
}

bool MqttViewModel::_isTimeInRange(const std::string& from, const std::string& to) {
  return playlistTimeInRange(from, to, Clock::instance().now());
}

bool MqttViewModel::_isCurrentDayAllowed(const json& days, WallTime date) { return playlistDayAllowed(days, date); }

bool MqttViewModel::_isPlaylistDateInRangeForCampagin(WallTime start, WallTime end) {
  return periodDateInRange(start, end, Clock::instance().now());
}

Task<void> MqttViewModel::launchUrl() {
  // The launcher answers whether a handler took the URL; one that none takes cannot be launched.
  bool launched = co_await UrlLauncher::instance().launch("");
  if (!launched) throw std::runtime_error("Could not launch ");
}

}  // namespace lv
