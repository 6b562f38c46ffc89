// What the campaign view reads and calls: the content on screen, the current campaign index,
// the player model's change notifications, the rotation timer start, the tap hook, the hooks
// every zone loop calls, and the no-content screen. The root screen builds it from the player
// model (campaignViewContextFor); tests build it by hand.
#pragma once

#include <functional>
#include <memory>

#include "core/notifier.hpp"
#include "models/compaign_model.hpp"
#include "views/campaign_view/zone_environment.hpp"

typedef struct _GtkWidget GtkWidget;

namespace lv::campaign_view {

struct PlaybackContext {
  // The campaign list of the content on screen (empty when there is none).
  std::function<CampaignList()> campaigns = [] { return CampaignList{}; };
  // The player model's current campaign index (clamped by the view).
  std::function<int()> campaignIndex = [] { return 0; };
  // Every notification rebuilds the view; none: the view rebuilds only every 8 seconds.
  Notifier* changes = nullptr;
  // Called once after the view's first frame (the player model starts its campaign rotation).
  std::function<void()> startCampaignTimer = [] {};
  // A tap anywhere on the view (screen units); the player model notifies its listeners.
  std::function<void(double x, double y)> onTap = [](double, double) {};
  // The hooks of every zone loop; its checkRestrictions and isOnDemandNow also decide whether
  // the current campaign may be shown.
  std::shared_ptr<const ZoneEnvironment> zones = std::make_shared<const ZoneEnvironment>();
  // The screen shown when there is no campaign (unset: a plain message).
  std::function<GtkWidget*()> noContentScreen;
  // Whether the rotation plays the campaign at index now (its date and time window holds). Before
  // the first frame, when the rotation has not judged it yet, a campaign it does not play shows
  // the no-content screen, which is where the rotation takes the screen once it starts. Unset:
  // every campaign plays.
  std::function<bool(int index)> campaignPlaysNow;
  // Whether the model still shows campaigns. When it has moved on (new content whose download is
  // due), the root screen replaces this view after the turn, and a rebuild that falls before
  // that (the 8-second timer) would lay out the new content from its remote addresses: the
  // view keeps what it shows. Unset: always.
  std::function<bool()> showsCampaigns;
};

}  // namespace lv::campaign_view
