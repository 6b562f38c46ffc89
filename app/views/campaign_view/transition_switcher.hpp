// Shows one element at a time inside a zone. When it is given an element with another
// identity, the new element enters with the transition over 500 ms while the previous ones
// leave by the same transition run backwards and are then destroyed; an element with the
// identity on screen is updated in place. A page element is built anew at each showing, so
// its page loads at its turn; the pages a switcher builds share its warm web process, so a
// new page starts no process of its own. Animation time comes from Clock::instance().
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/warm_web_process.hpp"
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
  bool animating() const;
  const std::string& identity() const;  // of the current element; empty when none
  GtkWidget* current() const;
  size_t elementCount() const { return entries_.size(); }
  const WarmWebProcess& warmProcess() const { return *warmProcess_; }

  static constexpr int64_t kDurationMicros = 500'000;

 private:
  struct Entry {
    std::string identity;
    GtkWidget* widget;
    double from;  // value when the current run started
    int direction;  // +1 entering, -1 leaving, 0 at rest
    int64_t startMicros;
    double value() const;
  };
  void apply(Entry& e);
  void retire(Entry& e, int64_t now);
  GtkWidget* build(const ElementRecipe& spec);

  GtkWidget* box_;
  std::vector<Entry> entries_;  // bottom to top; the last one is current
  std::string name_ = "none";
  std::shared_ptr<WarmWebProcess> warmProcess_ = std::make_shared<WarmWebProcess>();
};

}  // namespace lv::campaign_view
