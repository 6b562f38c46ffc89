// Key presses of the hardware keyboard for the whole application, before any widget sees them
// and whatever has the keyboard focus. A handler that answers true consumes the event.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <string>

namespace lv {

// Label of a key as handlers read it ("A", "5", "Enter", "F5", " ").
std::string logicalKeyLabel(guint keyval);

class HardwareKeyboard {
 public:
  using Handler = std::function<bool(const GdkEventKey& event)>;

  // Adds a handler (called in the order added) and answers its id for remove().
  static int addHandler(Handler handler);
  static void removeHandler(int id);
  // Offers one key event to the handlers; true when one of them consumed it.
  static bool dispatch(const GdkEventKey& event);
};

}  // namespace lv
