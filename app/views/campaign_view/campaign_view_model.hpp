// The campaign view of the player model: its playback context built from the model's content,
// campaign index, notifications, rotation timer, restriction and on-demand tests, and the zone
// hooks the services installed (ZoneEnvironment::installed()). Include this where the root
// screen creates the view.
#pragma once

#include <memory>

#include "view_models/mqtt_view_model.hpp"
#include "views/campaign_view/campaign_view.hpp"

namespace lv {

// Works with any model that has the player model's members used here.
template <class Model>
campaign_view::PlaybackContext campaignViewContextFor(Model& model,
                                                      std::function<GtkWidget*()> noContentScreen = nullptr) {
  campaign_view::PlaybackContext ctx;
  ctx.campaigns = [&model] {
    const auto& response = model.campaigns;
    if (response && response->data && response->data->playerCampaigns) return *response->data->playerCampaigns;
    return CampaignList{};
  };
  ctx.campaignIndex = [&model] { return model.campaignIndex; };
  ctx.changes = &model;
  ctx.startCampaignTimer = [&model] { model.startPlaylistTimerForCampaign(); };
  ctx.onTap = [&model](double, double) { model.notifyListeners(); };
  auto zones = std::make_shared<campaign_view::ZoneEnvironment>(campaign_view::ZoneEnvironment::installed());
  zones->checkRestrictions = [&model](const RestrictionList& restrictions) {
    return model.checkRestrictions(restrictions);
  };
  zones->isOnDemandNow = [&model](const std::string& campaignId) { return model.isOnDemandNow(campaignId); };
  zones->playerCode = [&model] { return model.playerCode; };
  zones->reportAdProofOfPlay = [&model](const AdProofOfPlayRequest& request) {
    spawn(model.reportAdProofOfPlay(request), "advertising proof of play");
  };
  ctx.zones = zones;
  ctx.noContentScreen = std::move(noContentScreen);
  return ctx;
}

inline CampaignView::CampaignView(MqttViewModel& model) : CampaignView(campaignViewContextFor(model)) {}

}  // namespace lv
