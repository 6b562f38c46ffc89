// The screen of the campaign state: the current campaign's zones laid out over the whole
// screen on the campaign's coordinate base, each zone with its own media loop; or the
// not-scheduled screen when the campaign's restrictions do not allow it now; or the no-content
// screen. It is built again every 8 seconds and on every change of the player model; zones
// keep their loops across rebuilds while their identity stays the same.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "utils/zone_canvas.hpp"
#include "views/campaign_view/playback_context.hpp"
#include "views/campaign_view/zone_layer.hpp"
#include "views/view.hpp"

namespace lv {

class MqttViewModel;

class CampaignView : public View {
 public:
  explicit CampaignView(campaign_view::PlaybackContext context);
  // The screen of the player model (defined in campaign_view_model.hpp).
  explicit CampaignView(MqttViewModel& model);
  ~CampaignView() override;

  // Steps 1-4 of building the screen (also run every 8 seconds and on model changes).
  void build();

  enum class Screen { none, noContent, notScheduled, zones };
  Screen screen() const { return screen_; }
  // The zones on screen (empty unless the zones are shown).
  const campaign_view::ZoneLayer* zones() const { return zones_.get(); }
  // The coordinate base of the zones on screen; none: zone coordinates are screen pixels.
  const std::optional<Resolution>& base() const { return base_; }

  // Whether the campaign may be shown now.
  bool mayShow(const Campaign& campaign) const;

 private:
  void show(Screen screen, GtkWidget* content);
  void showNoContent();
  void _buildZones(const Campaign& campaign, const CampaignList& campaigns);
  void afterFirstFrame();
  static void onMap(GtkWidget* widget, gpointer self);
  static void onAfterPaint(GdkFrameClock* clock, gpointer self);
  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);

  campaign_view::PlaybackContext ctx_;
  GtkWidget* root_;
  Screen screen_ = Screen::none;
  GtkWidget* zonesBox_ = nullptr;
  std::unique_ptr<campaign_view::ZoneLayer> zones_;
  std::optional<Resolution> base_;
  ListenerHandle listener_;
  TimerPtr rebuildTimer_;
  GdkFrameClock* frameClock_ = nullptr;
  gulong afterPaintHandler_ = 0;
  bool firstFrameSeen_ = false;
};

}  // namespace lv
