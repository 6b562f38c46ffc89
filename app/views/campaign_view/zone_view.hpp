// One zone on screen: owns the zone's media loop and draws what the loop says. The zone has a
// window of its own, so nothing inside it (slides, leftover copies, web views) is drawn outside
// its rectangle. Its element changes through the transition switcher; its opacity follows the
// loop's target over 500 ms, linearly.
#pragma once

#include <memory>

#include "views/campaign_view/transition_switcher.hpp"
#include "views/campaign_view/video_playlist_widget_state.hpp"
#include "views/campaign_view/zone_drawing.hpp"
#include "views/view.hpp"

namespace lv::campaign_view {

class ZoneView : public View {
 public:
  ZoneView(VideoPlaylistWidget widget, std::shared_ptr<const ZoneEnvironment> env);
  ~ZoneView() override;

  // A new construction under the same identity (the screen above was rebuilt).
  void update(VideoPlaylistWidget widget);

  VideoPlaylistWidgetState& loop() { return *loop_; }
  const TransitionSwitcher& switcher() const { return switcher_; }
  // The opacity the zone is drawn with now.
  double shownOpacity() const;

  static constexpr int64_t kFadeMicros = 500'000;

 private:
  void redraw();
  // Decodes the next item's picture, at the zone's size, while the current item plays.
  void prepareUpcomingPicture();
  static void onElementsAllocated(GtkWidget*, GdkRectangle* area, gpointer self);
  void setFadeTarget(double target);
  bool applyFade();
  void ensureTicking();
  static gboolean onTick(GtkWidget*, GdkFrameClock*, gpointer self);

  GtkWidget* zone_;
  GtkWidget* elements_;
  std::unique_ptr<VideoPlaylistWidgetState> loop_;
  ZoneDrawing drawing_;
  TransitionSwitcher switcher_;
  bool switchedLast_ = false;
  double fadeFrom_ = 1.0;
  double fadeTo_ = 1.0;
  int64_t fadeStart_ = 0;
  guint tickId_ = 0;
  bool redrawing_ = false;
  bool redrawAgain_ = false;
  bool prepareAfterAnimation_ = false;
  int laidOutWidth_ = 0;
  int laidOutHeight_ = 0;
};

}  // namespace lv::campaign_view
