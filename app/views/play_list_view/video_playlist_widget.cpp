#include "views/play_list_view/video_playlist_widget.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "utils/transitions.hpp"
#include "views/campaign_view/placement_box.hpp"
#include "views/play_list_view/image_widget.hpp"
#include "views/play_list_view/video_player_widget.hpp"
#include "views/play_list_view/wb_view_widget.hpp"
#include "widgets/screen_paint.hpp"

namespace lv::play_list_view {

using campaign_view::ElementRecipe;

std::string playlistTransitionName(const std::string& setting) {
  // With transitions switched off every name is "none", which cross-fades too.
  const std::string name = normalizeTransitionName(setting);
  return startsWith(name, "slide") ? name : "fadeIn";
}

VideoPlaylistWidget::VideoPlaylistWidget(std::vector<play_list_model::Media> media, bool shuffle)
    : root_(blackArea()),
      elements_(campaign_view::placementBoxNew(true)),
      loop_(std::make_shared<VideoPlaylistWidgetState>(std::move(media), shuffle)),
      switcher_(elements_) {
  gtk_widget_set_name(root_, "PlaylistMediaLoop");
  gtk_container_add(GTK_CONTAINER(root_), elements_);
  campaign_view::placementBoxSetOpacity(elements_, shownOpacity());
  adopt(root_);
  loop_->onRedraw = [this] { redraw(); };
  loop_->start();
  redraw();
}

VideoPlaylistWidget::~VideoPlaylistWidget() {
  if (tickId_) gtk_widget_remove_tick_callback(elements_, tickId_);
  loop_->onRedraw = nullptr;
  loop_->dispose();
}

void VideoPlaylistWidget::update(std::vector<play_list_model::Media> media, bool shuffle) {
  loop_->update(std::move(media), shuffle);
}

ElementRecipe VideoPlaylistWidget::recipeFor(const play_list_model::Media& medium) {
  ElementRecipe recipe;
  recipe.identity = medium.mediaUrl;
  const std::string url = medium.mediaUrl;
  std::weak_ptr<VideoPlaylistWidgetState> loop = loop_;
  switch (mediaKindOf(url)) {
    case MediaKind::video: {
      recipe.kind = "video";
      const double volume = mediaVolume(medium);
      recipe.build = [url, volume, loop] {
        auto onEnded = [loop] {
          if (auto l = loop.lock()) l->endItem();
        };
        auto onReady = [loop, url](const std::shared_ptr<VideoController>& controller) {
          if (auto l = loop.lock()) l->videoReady(url, controller);
        };
        return makeView<VideoPlayerWidget>(url, onEnded, kAspectRatio, volume, onReady);
      };
      break;
    }
    case MediaKind::web:
      recipe.kind = "web";
      recipe.build = [url] { return buildWBViewWidget(url); };
      break;
    case MediaKind::image:
      recipe.kind = "image";
      recipe.build = [url] { return buildImageWidget(url, kAspectRatio); };
      break;
  }
  return recipe;
}

void VideoPlaylistWidget::redraw() {
  const play_list_model::Media* medium = loop_->shownMedium();
  if (!medium) {
    ElementRecipe empty{"empty", "", [] { return gtk_event_box_new(); }, nullptr};
    switcher_.show(empty, "none", false);
  } else {
    const std::string url = medium->mediaUrl;
    switcher_.show(recipeFor(*medium), playlistTransitionName(medium->settings.transition), true);
    // A video element that stays on screen for the next item is open already.
    if (auto* video = VideoPlayerWidget::from(switcher_.current()))
      if (auto controller = video->readyController()) loop_->videoReady(url, controller);
  }
  setFadeTarget(loop_->opacity());
  ensureTicking();
}

double VideoPlaylistWidget::shownOpacity() const {
  if (fadeFrom_ == fadeTo_) return fadeTo_;
  double t = static_cast<double>(Clock::instance().monotonicMicros() - fadeStart_) / kFadeMicros;
  t = std::clamp(t, 0.0, 1.0);
  return fadeFrom_ + (fadeTo_ - fadeFrom_) * t;
}

void VideoPlaylistWidget::setFadeTarget(double target) {
  if (target == fadeTo_) return;
  fadeFrom_ = shownOpacity();
  fadeTo_ = target;
  fadeStart_ = Clock::instance().monotonicMicros();
  applyFade();
}

bool VideoPlaylistWidget::applyFade() {
  const double v = shownOpacity();
  campaign_view::placementBoxSetOpacity(elements_, v);
  if (v == fadeTo_) {
    fadeFrom_ = fadeTo_;
    return false;
  }
  return true;
}

void VideoPlaylistWidget::ensureTicking() {
  if (tickId_ || (fadeFrom_ == fadeTo_ && !switcher_.animating())) return;
  tickId_ = gtk_widget_add_tick_callback(elements_, &VideoPlaylistWidget::onTick, this, nullptr);
}

gboolean VideoPlaylistWidget::onTick(GtkWidget*, GdkFrameClock*, gpointer p) {
  auto* self = static_cast<VideoPlaylistWidget*>(p);
  const bool fading = self->applyFade();
  const bool switching = self->switcher_.tick();
  if (fading || switching) return G_SOURCE_CONTINUE;
  self->tickId_ = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace lv::play_list_view
