// The application's entry point and what its host (the view of the shell's window) offers it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "core/task.hpp"

namespace lv {

// Given by the view that runs the application; lives as long as that view (the whole process in
// the player).
class AppHost {
 public:
  virtual ~AppHost() = default;
  // The window-filling container the application fills with its one root element. It holds at
  // most one child; replacing the child rebuilds the whole screen. Key presses of the window
  // reach it (and bubble up to it from a focused element inside).
  virtual GtkContainer* root() = 0;
  // The entry-point arguments: the command-line arguments after the program name.
  virtual const std::vector<std::string>& arguments() const = 0;
  // Runs fn once, right after the application's first frame has been drawn and the window
  // shown for it (at once when that has already happened).
  virtual void afterFirstFrame(std::function<void()> fn) = 0;
};

// The application's entry point, started by the view once the native plugins are registered.
// Its first frame is drawn once it has put a visible element into host.root(); the window stays
// hidden until then. An error escaping it goes to the uncaught-error handler.
Task<void> appMain(AppHost& host);

}  // namespace lv
