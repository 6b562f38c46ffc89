#include "views/no_content_view.hpp"

#include <iostream>

#include "core/json.hpp"
#include "views/status_screen.hpp"
#include "widgets/configured_empty_state.hpp"

namespace lv {

const char* const kWebsiteLine = "Go to our website to publish one or remove restriction.";

namespace {

// The handlers' own copy of the model's calls: a call can make the root screen rebuild, which
// destroys this screen while its handler still runs.
struct Calls {
  std::function<void(double, double)> tapped;
  std::function<void()> launchUrl;
  bool linkPressed = false;
};

void freeCalls(gpointer calls, GClosure*) { delete static_cast<Calls*>(calls); }

gboolean onPressAnywhere(GtkWidget* screen, GdkEventButton* event, gpointer data) {
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(screen), &originX, &originY);
  const double x = event->x_root - originX;
  const double y = event->y_root - originY;
  std::cout << "Tapped at: x=" << doubleText(x) << ", y=" << doubleText(y) << std::endl;
  auto tapped = static_cast<Calls*>(data)->tapped;
  if (tapped) tapped(x, y);
  return FALSE;  // the press goes on to the layers around the screen
}

gboolean onLinkPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<Calls*>(data)->linkPressed = true;
  return FALSE;  // the screen sees the tap-down too
}

gboolean onLinkRelease(GtkWidget* link, GdkEventButton* event, gpointer data) {
  auto* calls = static_cast<Calls*>(data);
  const bool pressed = calls->linkPressed;
  calls->linkPressed = false;
  const bool inside = event->x >= 0 && event->y >= 0 && event->x < gtk_widget_get_allocated_width(link) &&
                      event->y < gtk_widget_get_allocated_height(link);
  if (!pressed || !inside || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto launch = calls->launchUrl;
  if (launch) launch();
  return TRUE;
}

// The screen's keyboard listener: key presses on it are left to the key handling around it.
gboolean onKey(GtkWidget*, GdkEventKey*, gpointer) { return FALSE; }

template <typename Handler>
void connectWithCalls(GtkWidget* widget, const char* signal, Handler handler, Calls* calls) {
  g_signal_connect_data(widget, signal, G_CALLBACK(handler), calls, freeCalls, GConnectFlags(0));
}

GtkWidget* buildMessage(const PlayerScreenModel& model) {
  GtkWidget* link = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(link), FALSE);
  gtk_widget_set_name(link, "website-link");
  gtk_widget_set_halign(link, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(link), statusLine(kWebsiteLine));
  GtkWidget* screen = statusScreen("assets/images/Browser.png", "No Content Available for Playback", link);

  gtk_widget_add_events(screen, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
  gtk_widget_add_events(link, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  gtk_widget_set_can_focus(screen, TRUE);
  connectWithCalls(screen, "button-press-event", onPressAnywhere, new Calls{model.tapped, nullptr});
  auto* linkCalls = new Calls{nullptr, model.launchUrl};  // shared by press and release
  g_signal_connect(link, "button-press-event", G_CALLBACK(onLinkPress), linkCalls);
  connectWithCalls(link, "button-release-event", onLinkRelease, linkCalls);
  g_signal_connect(screen, "key-press-event", G_CALLBACK(onKey), nullptr);
  return screen;
}

}  // namespace

NoContentView::NoContentView(PlayerScreenModel model, LinuxConfiguration& settings) {
  GtkWidget* holder = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(holder), FALSE);
  gtk_widget_set_name(holder, "NoContentView");
  auto message = [model] { return buildMessage(model); };
  gtk_container_add(GTK_CONTAINER(holder), makeView<ConfiguredEmptyState>(message, settings));
  adopt(holder);
}

}  // namespace lv
