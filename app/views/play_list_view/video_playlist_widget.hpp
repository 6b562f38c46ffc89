// The playlist screen's media loop on screen: on black, the loop's medium (a video, a web page
// or an image over the whole area), changed through the item's transition over 500 ms when the
// URL changes, and the whole loop faded out and in over 500 ms between two items. A web page
// loads at each of its showings, in the loop's warm web process.
#pragma once

#include <memory>
#include <vector>

#include "models/play_list_model.hpp"
#include "views/campaign_view/transition_switcher.hpp"
#include "views/play_list_view/video_playlist_widget_state.hpp"
#include "views/view.hpp"

namespace lv::play_list_view {

class VideoPlaylistWidget : public View {
 public:
  static constexpr double kAspectRatio = 16.0 / 9.0;
  static constexpr int64_t kFadeMicros = 500'000;

  VideoPlaylistWidget(std::vector<play_list_model::Media> media, bool shuffle);
  ~VideoPlaylistWidget() override;

  // The next playlist shown the same way: the loop carries on with its media.
  void update(std::vector<play_list_model::Media> media, bool shuffle);

  VideoPlaylistWidgetState& loop() { return *loop_; }
  const campaign_view::TransitionSwitcher& switcher() const { return switcher_; }
  double shownOpacity() const;

 private:
  void redraw();
  campaign_view::ElementRecipe recipeFor(const play_list_model::Media& medium);
  void setFadeTarget(double target);
  bool applyFade();
  void ensureTicking();
  static gboolean onTick(GtkWidget*, GdkFrameClock*, gpointer self);

  GtkWidget* root_;
  GtkWidget* elements_;
  std::shared_ptr<VideoPlaylistWidgetState> loop_;
  campaign_view::TransitionSwitcher switcher_;
  double fadeFrom_ = 1.0;
  double fadeTo_ = 1.0;
  int64_t fadeStart_ = 0;
  guint tickId_ = 0;
};

// The switcher's transition for a playlist item's "transition" setting: the slides as named,
// a cross-fade for every other name ("none", which every name is while transitions are
// switched off, included).
std::string playlistTransitionName(const std::string& setting);

}  // namespace lv::play_list_view
