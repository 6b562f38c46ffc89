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
  // Offers one key event to the handlers; true when one of them consumed it. Every event offered
  // is also noted for takeFirstPress, whether a handler consumed it or not.
  static bool dispatch(const GdkEventKey& event);
  // True once for the press that began a key's hold, false for the keyboard's auto-repeat of a
  // held key. Judged by what the keyboard sent, not by which widget saw the release: a page
  // under the pointer may keep a release to itself, and re-sends a press it did not use later,
  // as the same event.
  static bool takeFirstPress(const GdkEventKey& event);
};

}  // namespace lv
