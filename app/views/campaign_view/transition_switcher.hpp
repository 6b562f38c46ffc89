// Shows one element at a time inside a zone. When it is given an element with another
// identity, the new element enters with the transition over 500 ms while the previous ones
// leave by the same transition run backwards and are then destroyed; an element with the
// identity on screen is updated in place. Page elements (ElementRecipe::kept) are hidden
// instead of destroyed and come back when their identity does; a page can also be built
// hidden ahead of its turn. A kept page whose web process has grown past its limit is built
// anew, hidden, when it leaves the screen, and the new one takes its place at its next turn
// once it shows the page (the old one stays until then). Animation time comes from
// Clock::instance().
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "views/campaign_view/element_recipe.hpp"

namespace lv::campaign_view {

class TransitionSwitcher {
 public:
  // box: a placement box with a base of 1 x 1; the switcher owns its children.
  explicit TransitionSwitcher(GtkWidget* box);

  // animate false: the element replaces the others at once (and a first element never
  // animates). name: a normalised transition name; it also applies to the leaving elements.
  void show(const ElementRecipe& spec, const std::string& name, bool animate);
  // Moves the animations to the clock's time; true while any still runs.
  bool tick();
  // Builds a page element hidden, ahead of its turn, unless one with its identity exists.
  void preload(const ElementRecipe& spec);
  // Destroys the hidden page elements.
  void dropKept();
  // Page elements of identities that are gone for good: hidden ones are destroyed now, and
  // the one on screen or leaving it is destroyed when it leaves instead of being kept.
  void forgetPages(const std::function<bool(const std::string& identity)>& gone);
  // Hidden page elements kept for a later showing.
  size_t keptCount() const { return kept_.size(); }
  bool holds(const std::string& identity) const;
  bool animating() const;
  const std::string& identity() const;  // of the current element; empty when none
  GtkWidget* current() const;
  size_t elementCount() const { return entries_.size(); }

  static constexpr int64_t kDurationMicros = 500'000;

 private:
  struct Entry {
    std::string identity;
    GtkWidget* widget;
    bool kept;
    double from;  // value when the current run started
    int direction;  // +1 entering, -1 leaving, 0 at rest
    int64_t startMicros;
    std::function<GtkWidget*()> build;
    GtkWidget* successor = nullptr;  // the same page in a new web process, loading hidden
    double value() const;
  };
  void apply(Entry& e);
  void retire(Entry& e, int64_t now);
  // An element off screen: hidden when it is a kept one, else destroyed.
  void release(Entry e);
  static void destroy(Entry& e);
  // A kept page over its web process limit: its successor starts loading.
  void renewIfOverLimit(Entry& e);
  // A kept element built held and placed hidden, waiting for its turn; none when build gives none.
  GtkWidget* buildHidden(const std::function<GtkWidget*()>& build);
  // A kept page about to show: its successor takes its place when it shows the page.
  static void takeSuccessor(Entry& e);

  GtkWidget* box_;
  std::vector<Entry> entries_;  // bottom to top; the last one is current
  std::vector<Entry> kept_;     // hidden page elements
  std::string name_ = "none";
};

}  // namespace lv::campaign_view
