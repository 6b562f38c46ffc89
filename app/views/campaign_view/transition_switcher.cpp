#include "views/campaign_view/transition_switcher.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "views/campaign_view/picture_view.hpp"
#include "views/campaign_view/placement_box.hpp"
#include "views/campaign_view/transition_effect.hpp"

namespace lv::campaign_view {

namespace {
int64_t nowMicros() { return Clock::instance().monotonicMicros(); }
}  // namespace

TransitionSwitcher::TransitionSwitcher(GtkWidget* box) : box_(box) { placementBoxSetBase(box_, 1, 1); }

double TransitionSwitcher::Entry::value() const {
  if (direction == 0) return from;
  double elapsed = static_cast<double>(nowMicros() - startMicros) / kDurationMicros;
  return std::clamp(from + direction * elapsed, 0.0, 1.0);
}

const std::string& TransitionSwitcher::identity() const {
  static const std::string none;
  return entries_.empty() ? none : entries_.back().identity;
}

GtkWidget* TransitionSwitcher::current() const { return entries_.empty() ? nullptr : entries_.back().widget; }

bool TransitionSwitcher::animating() const {
  for (const auto& e : entries_)
    if (e.direction != 0) return true;
  return false;
}

void TransitionSwitcher::retire(Entry& e, int64_t now) {
  e.from = e.value();
  e.direction = -1;
  e.startMicros = now;
}

GtkWidget* TransitionSwitcher::build(const ElementRecipe& spec) {
  // The page of a new element starts in the zone's warm web process.
  WarmWebProcess::Sharing sharing(warmProcess_);
  GtkWidget* w = spec.build ? spec.build() : nullptr;
  if (!w) w = gtk_event_box_new();
  placementBoxPut(box_, w, Placement{});
  gtk_widget_show_all(w);
  return w;
}

void TransitionSwitcher::show(const ElementRecipe& spec, const std::string& name, bool animate) {
  name_ = name;
  const int64_t now = nowMicros();
  if (!entries_.empty() && entries_.back().identity == spec.identity) {
    if (spec.update) spec.update(entries_.back().widget);
    for (auto& e : entries_) apply(e);
    return;
  }
  if (!animate || entries_.empty()) {
    // Gone before the new element is built: a zone has one page element at a time.
    for (auto& e : entries_) gtk_widget_destroy(e.widget);
    entries_.clear();
  } else {
    for (auto& e : entries_)
      if (e.direction >= 0) retire(e, now);
  }
  // An element leaving under the same identity comes back instead of being built again.
  auto back = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.identity == spec.identity; });
  if (back != entries_.end()) {
    Entry e = *back;
    entries_.erase(back);
    e.from = e.value();
    e.direction = 1;
    e.startMicros = now;
    if (spec.update) spec.update(e.widget);
    placementBoxRaise(box_, e.widget);
    entries_.push_back(e);
  } else {
    GtkWidget* w = build(spec);
    bool entering = animate && !entries_.empty();
    entries_.push_back(Entry{spec.identity, w, entering ? 0.0 : 1.0, entering ? 1 : 0, now});
  }
  for (auto& e : entries_) apply(e);
}

void TransitionSwitcher::apply(Entry& e) {
  TransitionLook look = transitionLook(name_, e.value());
  Placement p{look.offset.dx, look.offset.dy, 1, 1, std::nullopt};
  if (look.copy) p.copy = std::make_pair(look.copy->dx - look.offset.dx, look.copy->dy - look.offset.dy);
  placementBoxMove(box_, e.widget, p);
  // A picture paints itself at the opacity; the toolkit's opacity draws anything else through
  // an offscreen copy per frame.
  if (!pictureViewSetOpacity(e.widget, look.opacity)) gtk_widget_set_opacity(e.widget, look.opacity);
}

bool TransitionSwitcher::tick() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    double v = it->value();
    if (it->direction < 0 && v <= 0.0) {
      gtk_widget_destroy(it->widget);
      it = entries_.erase(it);
      continue;
    }
    if (it->direction > 0 && v >= 1.0) {
      it->from = 1.0;
      it->direction = 0;
    }
    apply(*it);
    ++it;
  }
  return animating();
}

}  // namespace lv::campaign_view
