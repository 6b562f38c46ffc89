// Keys as a user presses them: through the X server's XTEST extension, to whichever window the
// window manager gave the keyboard; taps the same way, to whichever window the X server finds
// under the pointer. The window manager (openbox) runs on the display GTK uses,
// started here once per test process; each test program that presses keys has a display of its
// own (support/private_display), so no other test's window takes the keyboard meanwhile.
#pragma once

#include <gtk/gtk.h>

#include <initializer_list>

namespace lvtest {

// Starts openbox on GDK's display unless a window manager already runs there, and waits until
// it manages the screen. False when none runs.
bool startWindowManager();
// Activates the top-level window through the window manager (_NET_ACTIVE_WINDOW, as
// `xdotool windowactivate` does), gives it the X input focus (`windowfocus`) and waits until
// GTK knows the window has the keyboard.
bool activateWindow(GtkWidget* toplevel);
// One key (a GDK key value, which is the X keysym) pressed or released through XTEST; the X
// server then delivers the event as it would for a keyboard.
void keyDown(guint keyval);
void keyUp(guint keyval);
// Turns the keyboard's auto-repeat on with this delay and interval: a key held down then sends
// further presses without a release, as a real keyboard does.
void keyRepeat(int delayMs, int intervalMs);
// The pointer moved to (x, y) of the top-level window and its first button (or `button`)
// pressed and released there, as a finger on a touch screen or a mouse does it.
void tapAt(GtkWidget* toplevel, int x, int y, unsigned button = 1);
// A press and release, with the modifier keys (GDK_KEY_Control_L, ...) held around it.
void typeKey(guint keyval, std::initializer_list<guint> modifiers = {});

}  // namespace lvtest
