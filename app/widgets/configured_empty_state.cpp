#include "widgets/configured_empty_state.hpp"

#include "widgets/screen_paint.hpp"

namespace lv {

ConfiguredEmptyState::ConfiguredEmptyState(WidgetBuilder child, LinuxConfiguration& settings)
    : RebuildingView("ConfiguredEmptyState"), child_(std::move(child)), settings_(settings) {
  hidden_ = settings_.hideMessages();
  listen(settings_, [this] {
    // The message is kept as it is while the setting stays the same.
    if (settings_.hideMessages() == hidden_) return;
    hidden_ = !hidden_;
    rebuild();
  });
  rebuild();
}

GtkWidget* ConfiguredEmptyState::build() { return hidden_ ? blackArea() : child_(); }

}  // namespace lv
