// Work for the main loop once it is idle again, that is after a frame due now has been drawn
// (redraws run at a higher priority than idle work).
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace lv {

inline void afterNextFrame(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace lv
