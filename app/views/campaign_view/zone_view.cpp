#include "views/campaign_view/zone_view.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "platform/content_shown.hpp"
#include "utils/transitions.hpp"
#include "views/campaign_view/picture_preparation.hpp"
#include "views/campaign_view/placement_box.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

ZoneView::ZoneView(VideoPlaylistWidget widget, std::shared_ptr<const ZoneEnvironment> env)
    : zone_(placementBoxNew(true)),
      elements_(placementBoxNew(false)),
      loop_(std::make_unique<VideoPlaylistWidgetState>(std::move(widget), std::move(env))),
      drawing_(*loop_),
      switcher_(elements_) {
  gtk_widget_set_name(zone_, "zone");
  placementBoxSetBase(zone_, 1, 1);
  placementBoxPut(zone_, elements_, Placement{});
  adopt(zone_);
  g_signal_connect(elements_, "size-allocate", G_CALLBACK(&ZoneView::onElementsAllocated), this);
  // Only the element of the current item speaks for it; one leaving in a transition does not.
  listenForContentShown(elements_, [this](GtkWidget* element, bool shown) {
    GtkWidget* current = switcher_.current();
    if (current && (element == current || gtk_widget_is_ancestor(element, current))) loop_->contentShown(shown);
  });
  fadeFrom_ = fadeTo_ = loop_->opacity;
  placementBoxSetOpacity(zone_, fadeTo_);
  loop_->onRedraw = [this] { redraw(); };
  loop_->initState();
  redraw();
}

ZoneView::~ZoneView() {
  listenForContentShown(elements_, nullptr);
  if (tickId_) gtk_widget_remove_tick_callback(zone_, tickId_);
  loop_->dispose();
}

void ZoneView::update(VideoPlaylistWidget widget) {
  loop_->didUpdateWidget(std::move(widget));
  redraw();
}

void ZoneView::redraw() {
  if (redrawing_) {
    redrawAgain_ = true;
    return;
  }
  redrawing_ = true;
  do {
    redrawAgain_ = false;
    ZoneFrame frame = drawing_.frame();
    if (frame.switched) {
      zonePrint("this is transition" + frame.rawTransition);
      // A switcher that was not on screen shows its first element without animation.
      switcher_.show(frame.element, normalizeTransitionName(frame.rawTransition), switchedLast_);
    } else {
      switcher_.show(frame.element, "none", false);
    }
    switchedLast_ = frame.switched;
    setFadeTarget(frame.opacity);
    // The next picture is decoded meanwhile, so its transition starts on a drawn picture.
    if (!loop_->disposed) prepareUpcomingPicture();
  } while (redrawAgain_ && !loop_->disposed);
  redrawing_ = false;
  // What the element on screen said so far: an element kept from the previous item says it
  // again for this one, and one that said nothing has shown nothing yet.
  loop_->contentShown(contentShownOf(switcher_.current()).value_or(false));
  ensureTicking();
}

void ZoneView::onElementsAllocated(GtkWidget*, GdkRectangle* area, gpointer p) {
  auto* self = static_cast<ZoneView*>(p);
  if (area->width == self->laidOutWidth_ && area->height == self->laidOutHeight_) return;
  self->laidOutWidth_ = area->width;
  self->laidOutHeight_ = area->height;
  if (!self->loop_->disposed) self->prepareUpcomingPicture();
}

void ZoneView::prepareUpcomingPicture() {
  // Not during an animation: the decode and the picture's copy to the screen would take
  // from its frames. The animation's end asks again.
  if (tickId_ || switcher_.animating() || fadeFrom_ != fadeTo_) {
    prepareAfterAnimation_ = true;
    return;
  }
  prepareAfterAnimation_ = false;
  const int width = gtk_widget_get_allocated_width(elements_), height = gtk_widget_get_allocated_height(elements_);
  if (width < 2 || height < 2) return;  // not laid out yet
  if (std::optional<std::string> path = drawing_.upcomingPicture())
    preparePicture(*path, PictureFit::fill, width, height);
}

double ZoneView::shownOpacity() const {
  if (fadeFrom_ == fadeTo_) return fadeTo_;
  double t = static_cast<double>(Clock::instance().monotonicMicros() - fadeStart_) / kFadeMicros;
  t = std::clamp(t, 0.0, 1.0);
  return fadeFrom_ + (fadeTo_ - fadeFrom_) * t;
}

void ZoneView::setFadeTarget(double target) {
  if (target == fadeTo_) return;
  fadeFrom_ = shownOpacity();
  fadeTo_ = target;
  fadeStart_ = Clock::instance().monotonicMicros();
  applyFade();
}

bool ZoneView::applyFade() {
  double v = shownOpacity();
  placementBoxSetOpacity(zone_, v);
  if (v == fadeTo_) {
    fadeFrom_ = fadeTo_;
    return false;
  }
  return true;
}

void ZoneView::ensureTicking() {
  if (tickId_ || (fadeFrom_ == fadeTo_ && !switcher_.animating())) return;
  tickId_ = gtk_widget_add_tick_callback(zone_, &ZoneView::onTick, this, nullptr);
}

gboolean ZoneView::onTick(GtkWidget*, GdkFrameClock*, gpointer p) {
  auto* self = static_cast<ZoneView*>(p);
  bool fading = self->applyFade();
  bool switching = self->switcher_.tick();
  if (fading || switching) return G_SOURCE_CONTINUE;
  self->tickId_ = 0;
  if (self->prepareAfterAnimation_ && !self->loop_->disposed) self->prepareUpcomingPicture();
  return G_SOURCE_REMOVE;
}

}  // namespace lv::campaign_view
