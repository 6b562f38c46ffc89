// Opens a URL in the desktop's default handler for its scheme (GIO).
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/task.hpp"

namespace lv {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // True when a handler was started for url; false when none is known or it failed to start.
  virtual Task<bool> launch(std::string url) = 0;

  static UrlLauncher& instance();
  // Tests: install a launcher (nullptr restores the real one).
  static void setInstance(UrlLauncher* launcher);
};

// The real launcher. Launches carry the display of the view it was registered with, if any.
class GioUrlLauncher : public UrlLauncher {
 public:
  Task<bool> launch(std::string url) override;
  // The display whose launch context is used (nullptr: the default display).
  static void useDisplayOf(GtkWidget* widget);
};

}  // namespace lv
