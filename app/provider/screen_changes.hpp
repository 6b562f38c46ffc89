// The player model's changes as the screens hear them: however often the model notifies in one
// turn of the main loop, the screens hear it once, after that turn and before the next frame is
// drawn, as a toolkit defers its rebuilds to the next frame. No screen is built from a state the
// turn only passes through (a content message's campaign, still on its remote addresses, in the
// instant before its download run takes the screen).
#pragma once

#include <glib.h>

#include "core/notifier.hpp"

namespace lv {

class ScreenChanges : public Notifier {
 public:
  explicit ScreenChanges(Notifier& model);
  ~ScreenChanges() override;
  ScreenChanges(const ScreenChanges&) = delete;
  ScreenChanges& operator=(const ScreenChanges&) = delete;

  // Whether a change waits for the end of the turn.
  bool pending() const { return turnEnd_ != 0; }

 private:
  static gboolean onTurnEnd(gpointer self);

  ListenerHandle modelListener_;
  guint turnEnd_ = 0;
};

}  // namespace lv
