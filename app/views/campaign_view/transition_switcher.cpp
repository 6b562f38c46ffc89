#include "views/campaign_view/transition_switcher.hpp"

#include <algorithm>
#include <iostream>

#include "core/clock.hpp"
#include "platform/web_view.hpp"
#include "views/campaign_view/picture_view.hpp"
#include "views/campaign_view/placement_box.hpp"
#include "views/campaign_view/transition_effect.hpp"
#include "widgets/linux_web_view.hpp"

namespace lv::campaign_view {

namespace {
int64_t nowMicros() { return Clock::instance().monotonicMicros(); }

// A page off screen is held: no sound, and its audio and video stand still until it shows.
void holdPage(GtkWidget* w, bool held) {
  if (LinuxWebView* page = LinuxWebView::from(w)) page->state().controller().setHeld(held);
}

// Hidden until its turn, also when a container above shows all its children.
void hideKept(GtkWidget* w) {
  holdPage(w, true);
  gtk_widget_hide(w);
  gtk_widget_set_no_show_all(w, TRUE);
}

void showKept(GtkWidget* w) {
  gtk_widget_set_no_show_all(w, FALSE);
  gtk_widget_show(w);
  holdPage(w, false);
}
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

void TransitionSwitcher::release(Entry e) {
  if (!e.kept) {
    destroy(e);
    return;
  }
  hideKept(e.widget);
  e.from = 0.0;
  e.direction = 0;
  renewIfOverLimit(e);
  kept_.push_back(e);
}

void TransitionSwitcher::destroy(Entry& e) {
  if (e.successor) gtk_widget_destroy(e.successor);
  e.successor = nullptr;
  gtk_widget_destroy(e.widget);
}

void TransitionSwitcher::renewIfOverLimit(Entry& e) {
  LinuxWebView* page = LinuxWebView::within(e.widget);
  long kib = 0;
  if (e.successor || !e.build || !page || !page->webProcessOverLimit(&kib)) return;
  // The new page waits for its turn silent and still, as one loaded ahead.
  GtkWidget* w = buildHidden(e.build);
  if (!w) return;
  std::cout << "[WEB_MEMORY] page " << e.identity << ": its web process holds " << kib / 1024 << " MiB, above "
            << *LinuxWebView::webProcessLimitKiB / 1024 << " MiB; loading it anew for its next turn" << std::endl;
  e.successor = w;
}

GtkWidget* TransitionSwitcher::buildHidden(const std::function<GtkWidget*()>& build) {
  GtkWidget* w = nullptr;
  {
    WebViewController::StartHeld held;  // silent and still from its first load on
    w = build();
  }
  if (!w) return nullptr;
  placementBoxPut(box_, w, Placement{});
  gtk_widget_show_all(w);
  hideKept(w);
  return w;
}

void TransitionSwitcher::takeSuccessor(Entry& e) {
  LinuxWebView* next = e.successor ? LinuxWebView::within(e.successor) : nullptr;
  if (!next || !next->showsPage()) return;
  std::cout << "[WEB_MEMORY] page " << e.identity << " shown from its new web process" << std::endl;
  gtk_widget_destroy(e.widget);
  e.widget = e.successor;
  e.successor = nullptr;
}

bool TransitionSwitcher::holds(const std::string& identity) const {
  auto same = [&](const Entry& e) { return e.identity == identity; };
  return std::any_of(entries_.begin(), entries_.end(), same) || std::any_of(kept_.begin(), kept_.end(), same);
}

void TransitionSwitcher::preload(const ElementRecipe& spec) {
  if (!spec.kept || !spec.build || holds(spec.identity)) return;
  GtkWidget* w = buildHidden(spec.build);
  if (!w) return;
  kept_.push_back(Entry{spec.identity, w, true, 0.0, 0, nowMicros(), spec.build});
}

void TransitionSwitcher::dropKept() {
  for (auto& e : kept_) destroy(e);
  kept_.clear();
}

void TransitionSwitcher::forgetPages(const std::function<bool(const std::string&)>& gone) {
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (gone(it->identity)) {
      destroy(*it);
      it = kept_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& e : entries_)
    if (e.kept && gone(e.identity)) e.kept = false;
}

void TransitionSwitcher::show(const ElementRecipe& spec, const std::string& name, bool animate) {
  name_ = name;
  const int64_t now = nowMicros();
  if (!entries_.empty() && entries_.back().identity == spec.identity) {
    entries_.back().kept = spec.kept;  // a page forgotten and wanted again is kept again
    if (spec.update) spec.update(entries_.back().widget);
    for (auto& e : entries_) apply(e);
    return;
  }
  if (!animate || entries_.empty()) {
    std::vector<Entry> leaving = std::move(entries_);
    entries_.clear();
    for (auto& e : leaving) release(e);
  } else {
    for (auto& e : entries_)
      if (e.direction >= 0) retire(e, now);
  }
  // An element leaving under the same identity comes back instead of being built again.
  auto back = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.identity == spec.identity; });
  if (back != entries_.end()) {
    Entry e = *back;
    entries_.erase(back);
    e.kept = spec.kept;
    e.from = e.value();
    e.direction = 1;
    e.startMicros = now;
    if (spec.update) spec.update(e.widget);
    placementBoxRaise(box_, e.widget);
    entries_.push_back(e);
  } else if (auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const Entry& e) { return e.identity == spec.identity; });
             kept != kept_.end()) {
    Entry e = *kept;
    kept_.erase(kept);
    takeSuccessor(e);
    bool entering = animate && !entries_.empty();
    e.from = entering ? 0.0 : 1.0;
    e.direction = entering ? 1 : 0;
    e.startMicros = now;
    if (spec.update) spec.update(e.widget);
    placementBoxRaise(box_, e.widget);
    showKept(e.widget);
    entries_.push_back(e);
  } else {
    GtkWidget* w = spec.build ? spec.build() : nullptr;
    if (!w) w = gtk_event_box_new();
    placementBoxPut(box_, w, Placement{});
    gtk_widget_show_all(w);
    bool entering = animate && !entries_.empty();
    entries_.push_back(Entry{spec.identity, w, spec.kept, entering ? 0.0 : 1.0, entering ? 1 : 0, now, spec.build});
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
      Entry leaving = *it;
      it = entries_.erase(it);
      release(leaving);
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
