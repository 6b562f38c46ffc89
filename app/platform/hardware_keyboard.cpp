#include "platform/hardware_keyboard.hpp"

#include <gtk/gtk.h>

#include <map>
#include <set>
#include <vector>

namespace lv {

namespace {

std::map<int, HardwareKeyboard::Handler>& handlers() {
  static std::map<int, HardwareKeyboard::Handler> all;
  return all;
}

// The keys the keyboard holds down, and for each the time of the press that began the hold
// until a widget has taken it as a press.
struct HeldKeys {
  std::set<guint16> down;
  std::map<guint16, guint32> firstPressTimes;

  void note(const GdkEventKey& event) {
    if (event.type == GDK_KEY_RELEASE) {
      down.erase(event.hardware_keycode);
    } else if (event.type == GDK_KEY_PRESS && down.insert(event.hardware_keycode).second) {
      firstPressTimes[event.hardware_keycode] = event.time;
    }
  }
};

HeldKeys& heldKeys() {
  static HeldKeys keys;
  return keys;
}

// Sits in front of GTK's own event handling: key events go to the handlers first.
void filterEvents(GdkEvent* event, gpointer) {
  if ((event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) && HardwareKeyboard::dispatch(event->key))
    return;
  gtk_main_do_event(event);
}

void installFilterOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  gdk_event_handler_set(&filterEvents, nullptr, nullptr);
}

}  // namespace

std::string logicalKeyLabel(guint keyval) {
  gunichar c = gdk_keyval_to_unicode(keyval);
  if (c > 32 && g_unichar_isprint(c)) {
    char buf[8] = {0};
    g_unichar_to_utf8(g_unichar_toupper(c), buf);
    return buf;
  }
  if (keyval == GDK_KEY_space) return " ";
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return "Enter";
    case GDK_KEY_Escape: return "Escape";
    case GDK_KEY_BackSpace: return "Backspace";
    case GDK_KEY_Tab: return "Tab";
    case GDK_KEY_Left: return "Arrow Left";
    case GDK_KEY_Right: return "Arrow Right";
    case GDK_KEY_Up: return "Arrow Up";
    case GDK_KEY_Down: return "Arrow Down";
    case GDK_KEY_Page_Up: return "Page Up";
    case GDK_KEY_Page_Down: return "Page Down";
    case GDK_KEY_Home: return "Home";
    case GDK_KEY_End: return "End";
    case GDK_KEY_Delete: return "Delete";
    default: break;
  }
  const char* name = gdk_keyval_name(keyval);
  return name ? name : "";
}

int HardwareKeyboard::addHandler(Handler handler) {
  static int next = 0;
  installFilterOnce();
  handlers().emplace(++next, std::move(handler));
  return next;
}

void HardwareKeyboard::removeHandler(int id) { handlers().erase(id); }

bool HardwareKeyboard::dispatch(const GdkEventKey& event) {
  heldKeys().note(event);
  // A handler may remove itself (or others) while it runs: walk a copy of the ids.
  std::vector<int> ids;
  for (const auto& [id, h] : handlers()) ids.push_back(id);
  for (int id : ids) {
    auto it = handlers().find(id);
    if (it == handlers().end()) continue;
    Handler h = it->second;
    if (h(event)) return true;
  }
  return false;
}

bool HardwareKeyboard::takeFirstPress(const GdkEventKey& event) {
  auto& times = heldKeys().firstPressTimes;
  auto first = times.find(event.hardware_keycode);
  if (event.type != GDK_KEY_PRESS || first == times.end() || first->second != event.time) return false;
  times.erase(first);
  return true;
}

}  // namespace lv
