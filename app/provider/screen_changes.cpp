#include "provider/screen_changes.hpp"

#include <gtk/gtk.h>

#include "core/clock.hpp"  // runGuarded

namespace lv {

ScreenChanges::ScreenChanges(Notifier& model)
    : modelListener_(model, [this] {
        // After everything the turn has ready to run, before the toolkit lays out and paints.
        if (!turnEnd_) turnEnd_ = g_idle_add_full(GTK_PRIORITY_RESIZE, &ScreenChanges::onTurnEnd, this, nullptr);
      }) {}

ScreenChanges::~ScreenChanges() {
  modelListener_.reset();
  if (turnEnd_) g_source_remove(turnEnd_);
}

gboolean ScreenChanges::onTurnEnd(gpointer p) {
  auto* self = static_cast<ScreenChanges*>(p);
  self->turnEnd_ = 0;
  runGuarded([self] { self->notifyListeners(); }, "screen rebuild");
  return G_SOURCE_REMOVE;
}

}  // namespace lv
