#include "views/campaign_view/campaign_view.hpp"

#include <algorithm>
#include <cstdio>

#include "core/json.hpp"
#include "utils/startup_stages.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/not_scheduled_view.hpp"
#include "views/campaign_view/placement_box.hpp"
#include "views/campaign_view/zone_placement.hpp"

namespace lv {

using namespace campaign_view;
using namespace std::chrono_literals;

namespace {
gboolean paintWhite(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  return FALSE;
}

// The zone's own list, shared, when it has no gaps (looking for one reads no item); one with gaps
// is copied without them.
ZoneMediaItems zoneItemsOf(const ZonePtr& zone) {
  const MediaItemList& items = *zone->mediaItems;
  if (std::find(items.begin(), items.end(), nullptr) == items.end())
    return ZoneMediaItems::sharing(std::shared_ptr<const MediaItemList>(zone, &items));
  MediaItemList present;
  for (const auto& item : items)
    if (item) present.push_back(item);
  return present;
}
}  // namespace

CampaignView::CampaignView(PlaybackContext context) : ctx_(std::move(context)) {
  if (!ctx_.zones) ctx_.zones = std::make_shared<const ZoneEnvironment>();
  root_ = gtk_event_box_new();
  gtk_widget_set_name(root_, "CampaignView");
  gtk_widget_add_events(root_, GDK_BUTTON_PRESS_MASK | GDK_TOUCH_MASK);
  g_signal_connect(root_, "button-press-event", G_CALLBACK(&CampaignView::onButtonPress), this);
  g_signal_connect(root_, "map", G_CALLBACK(&CampaignView::onMap), this);
  adopt(root_);
  if (ctx_.changes) listener_ = ListenerHandle(*ctx_.changes, [this] { build(); });
  build();
  markContentStage("campaign view built");
}

CampaignView::~CampaignView() {
  rebuildTimer_.reset();
  listener_.reset();
  if (frameClock_ && afterPaintHandler_) g_signal_handler_disconnect(frameClock_, afterPaintHandler_);
  // The zones go with the widget tree; their layer must not outlive this view's bookkeeping.
  zones_.reset();
}

bool CampaignView::mayShow(const Campaign& campaign) const {
  const auto& schedule = campaign.campaign_schedule;
  if (schedule && schedule->always_play.value_or(false)) return true;
  const ZoneEnvironment& env = *ctx_.zones;
  if (env.isOnDemandNow && env.isOnDemandNow(campaign.campaign_id.value_or(""))) return true;
  if (!schedule || !schedule->restrictions || schedule->restrictions->empty()) return true;
  return !env.checkRestrictions || env.checkRestrictions(*schedule->restrictions);
}

void CampaignView::build() {
  if (ctx_.showsCampaigns && !ctx_.showsCampaigns()) return;
  CampaignList campaigns = ctx_.campaigns();
  if (campaigns.empty()) {
    showNoContent();
    return;
  }
  const int n = static_cast<int>(campaigns.size());
  const int index = std::clamp(ctx_.campaignIndex(), 0, n - 1);
  const CampaignPtr& campaign = campaigns[index];
  if (campaign && !firstFrameSeen_ && ctx_.campaignPlaysNow && !ctx_.campaignPlaysNow(index)) {
    showNoContent();
    return;
  }
  if (!campaign || !mayShow(*campaign)) {
    if (screen_ != Screen::notScheduled) show(Screen::notScheduled, makeView<NotScheduledView>());
    return;
  }
  _buildZones(*campaign, campaigns);
}

void CampaignView::showNoContent() {
  if (screen_ == Screen::noContent) return;
  GtkWidget* content = ctx_.noContentScreen ? ctx_.noContentScreen()
                                            : MediaElements::instance().centredText("No Content Available for Playback");
  show(Screen::noContent, content);
}

void CampaignView::show(Screen screen, GtkWidget* content) {
  zones_.reset();
  zonesBox_ = nullptr;
  base_.reset();
  screen_ = screen;
  replaceChild(GTK_CONTAINER(root_), content);
}

void CampaignView::_buildZones(const Campaign& campaign, const CampaignList& campaigns) {
  if (screen_ != Screen::zones) {
    GtkWidget* box = placementBoxNew(false);
    g_signal_connect(box, "draw", G_CALLBACK(paintWhite), nullptr);
    show(Screen::zones, box);
    zonesBox_ = box;
    zones_ = std::make_unique<ZoneLayer>(box, ctx_.zones);
  }
  const ZoneList zones = campaign.zones ? *campaign.zones : ZoneList{};
  base_ = zoneBaseOf(campaign, zones);
  // Without a base the zone coordinates are screen pixels (a base side of 0 means scale 1).
  placementBoxSetBase(zonesBox_, base_ ? static_cast<double>(*base_->width) : 0,
                      base_ ? static_cast<double>(*base_->height) : 0);

  std::vector<ZoneSlot> slots;
  for (const auto& zone : zones) {
    if (!zone) continue;
    VideoPlaylistWidget w;
    w.zoneId = std::to_string(zone->id.value_or(0));
    if (zone->mediaItems) w.mediaItems = zoneItemsOf(zone);
    w.campaignId = campaign.campaign_id;
    w.playerCampaigns = campaigns;
    w.campaignSchedule = campaign.campaign_schedule;
    w.identity = campaign.campaign_id.value_or("") + "_" + w.zoneId;
    slots.push_back(ZoneSlot{std::move(w), zonePlacementOf(*zone)});
  }
  zones_->place(std::move(slots));
}

// ---------------------------------------------------------------- first frame, taps

void CampaignView::onMap(GtkWidget* widget, gpointer p) {
  auto* self = static_cast<CampaignView*>(p);
  if (self->firstFrameSeen_ || self->frameClock_) return;
  self->frameClock_ = gtk_widget_get_frame_clock(widget);
  if (!self->frameClock_) return;
  self->afterPaintHandler_ =
      g_signal_connect(self->frameClock_, "after-paint", G_CALLBACK(&CampaignView::onAfterPaint), self);
  gdk_frame_clock_request_phase(self->frameClock_, GDK_FRAME_CLOCK_PHASE_PAINT);
}

void CampaignView::onAfterPaint(GdkFrameClock* clock, gpointer p) {
  auto* self = static_cast<CampaignView*>(p);
  g_signal_handler_disconnect(clock, self->afterPaintHandler_);
  self->afterPaintHandler_ = 0;
  self->frameClock_ = nullptr;
  self->afterFirstFrame();
}

void CampaignView::afterFirstFrame() {
  if (firstFrameSeen_) return;
  firstFrameSeen_ = true;
  endContentStages("first frame drawn");
  // A rotation that finds nothing to play moves the player to "no content" at once, and the root
  // screen ends this view before the call returns.
  if (!callOut(ctx_.startCampaignTimer)) return;
  rebuildTimer_ = Clock::instance().periodic(8s, [this] { build(); });
}

gboolean CampaignView::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer p) {
  auto* self = static_cast<CampaignView*>(p);
  std::printf("Tapped at: x=%s, y=%s\n", doubleText(event->x).c_str(), doubleText(event->y).c_str());
  std::fflush(stdout);
  self->callOut([tap = self->ctx_.onTap, x = event->x, y = event->y] { tap(x, y); });
  return FALSE;
}

}  // namespace lv
