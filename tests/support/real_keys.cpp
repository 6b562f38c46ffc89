#include "support/real_keys.hpp"

#include <sys/prctl.h>

#include <csignal>

// Before Xlib, whose None macro would break GoogleTest's own None.
#include "support/temp_home.hpp"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace lvtest {

namespace {

Display* xDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

bool windowManagerRuns() {
  Display* dpy = xDisplay();
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format,
                                        &items, &after, &data) == Success &&
                     type == XA_WINDOW && items == 1;
  if (data) XFree(data);
  return found;
}

void keyHelperDiesWithParent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

void sendKey(guint keyval, bool down) {
  Display* dpy = xDisplay();
  const KeyCode code = XKeysymToKeycode(dpy, keyval);
  if (code == 0) ADD_FAILURE() << "no key on the keyboard gives " << gdk_keyval_name(keyval);
  XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
  XSync(dpy, False);
}

}  // namespace

bool startWindowManager() {
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return false;
  if (windowManagerRuns()) return true;
  static bool started = false;
  if (!started) {
    // The server it manages goes with the test process; so does it. A direct child (no
    // intermediate process that exits at once), reaped when it ends.
    const gchar* argv[] = {"openbox", "--sm-disable", nullptr};
    GError* error = nullptr;
    GPid pid = 0;
    started = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                        G_SPAWN_STDERR_TO_DEV_NULL),
                            keyHelperDiesWithParent, nullptr, &pid, &error);
    if (started) g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    if (error) {
      ADD_FAILURE() << "openbox: " << error->message;
      g_error_free(error);
    }
    if (!started) return false;
  }
  return runLoopUntil([] { return windowManagerRuns(); }, kEventBoundMs);
}

bool activateWindow(GtkWidget* toplevel) {
  GdkWindow* gdkWindow = gtk_widget_get_window(toplevel);
  if (!gdkWindow || !GTK_IS_WINDOW(toplevel)) return false;
  Display* dpy = xDisplay();
  const Window xid = gdk_x11_window_get_xid(gdkWindow);
  // Mapped by the window manager, as the X server sees it (GDK's own view runs ahead of it).
  auto viewable = [&] {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(dpy, xid, &attributes) && attributes.map_state == IsViewable;
  };
  // A map request that reached a window manager still starting up can be lost with it (the
  // window then stays unmapped for good): the request is made again now and then.
  const gint64 mapEnd = g_get_monotonic_time() + gint64(kEventBoundMs) * 1000;
  while (!runLoopUntil(viewable, 2000)) {
    if (g_get_monotonic_time() >= mapEnd) {
      ADD_FAILURE() << "the window manager never mapped the window (a window manager runs: " << windowManagerRuns() << ")";
      return false;
    }
    XMapWindow(dpy, xid);
    XSync(dpy, False);
  }
  auto focused = [&] { return bool(gtk_window_has_toplevel_focus(GTK_WINDOW(toplevel))); };
  GdkDisplay* display = gdk_display_get_default();
  // Asked again now and then: a window manager busy with the window's own mapping may hand the
  // focus elsewhere right after an early request.
  const gint64 end = g_get_monotonic_time() + gint64(kEventBoundMs) * 1000;
  while (g_get_monotonic_time() < end) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = xid;
    message.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2;  // asked for by a pager: no focus-stealing rule applies
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XSync(dpy, False);
    if (runLoopUntil(focused, 1000)) return true;
    // The window manager did not hand it over: set the input focus directly.
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (runLoopUntil(focused, 1000)) return true;
  }
  Window holder = 0;
  int revert = 0;
  XGetInputFocus(dpy, &holder, &revert);
  ADD_FAILURE() << "the window never got the keyboard (the X input focus is on 0x" << std::hex << holder
                << ", the window is 0x" << xid << std::dec << ", a window manager runs: " << windowManagerRuns() << ")";
  return false;
}

void keyDown(guint keyval) { sendKey(keyval, true); }

void keyUp(guint keyval) { sendKey(keyval, false); }

void keyRepeat(int delayMs, int intervalMs) {
  Display* dpy = xDisplay();
  XAutoRepeatOn(dpy);
  XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, delayMs, intervalMs);
  XSync(dpy, False);
}

void tapAt(GtkWidget* toplevel, int x, int y, unsigned button) {
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &originX, &originY);
  Display* dpy = xDisplay();
  XTestFakeMotionEvent(dpy, -1, originX + x, originY + y, CurrentTime);
  XSync(dpy, False);
  pumpLoop(50);  // the pointer's arrival first, as a hand gives it
  XTestFakeButtonEvent(dpy, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy, button, False, 40);
  XSync(dpy, False);
}

void typeKey(guint keyval, std::initializer_list<guint> modifiers) {
  for (guint m : modifiers) keyDown(m);
  keyDown(keyval);
  keyUp(keyval);
  for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) keyUp(*m);
}

}  // namespace lvtest
