#include "platform/web_engine_windows.hpp"

#include <webkit2/webkit2.h>

#include "core/outside_values.hpp"
#include "platform/web_option_menu.hpp"
#include "utils/debug_log.hpp"
#include "utils/page_origin.hpp"

namespace lv {

std::string loggedPageOrigin(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  return escapeControlCharacters(originOf(uri ? uri : "").value_or("a page"));
}

namespace {

void logRefused(WebKitWebView* view, const std::string& what) {
  (void)debugLog("WebView", what + " on " + loggedPageOrigin(view));
}

gboolean onPrint(WebKitWebView* view, WebKitPrintOperation*, gpointer) {
  // window.print() returns at once: the page goes on as after a cancelled print.
  logRefused(view, "page print not shown");
  return TRUE;
}

gboolean onFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  // A passer-by could browse the device's files: the input keeps no file.
  webkit_file_chooser_request_cancel(request);
  logRefused(view, "page file chooser not shown");
  return TRUE;
}

gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  logRefused(view, "page context menu not shown");
  return TRUE;
}

const char* signInKind(WebKitAuthenticationScheme scheme) {
  switch (scheme) {
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED:
      return "client certificate";
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED:
      return "certificate PIN";
    case WEBKIT_AUTHENTICATION_SCHEME_SERVER_TRUST_EVALUATION_REQUESTED:
      return "server trust";
    default:
      return "password";
  }
}

gboolean onAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer) {
  // Nobody can sign in here: the server's answer without a sign-in is what the page gets.
  const gchar* host = webkit_authentication_request_get_host(request);
  const std::string what = std::string("page sign-in (") + signInKind(webkit_authentication_request_get_scheme(request)) +
                           " for " + escapeControlCharacters(host ? host : "") + ") not shown";
  webkit_authentication_request_cancel(request);
  logRefused(view, what);
  return TRUE;
}

gboolean onColorChooser(WebKitWebView* view, WebKitColorChooserRequest* request, gpointer) {
  webkit_color_chooser_request_cancel(request);
  logRefused(view, "page colour chooser not shown");
  return TRUE;
}

gboolean onNotification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
  webkit_notification_close(notification);
  logRefused(view, "page notification not shown");
  return TRUE;
}

// The engine keeps the page's full-screen element inside the view when the player takes the
// request: the window, and the other zones of the screen, stay as they are.
gboolean onEnterFullscreen(WebKitWebView* view, gpointer) {
  logRefused(view, "page full screen kept inside its area");
  return TRUE;
}

gboolean onLeaveFullscreen(WebKitWebView*, gpointer) { return TRUE; }

// A tooltip is a window of its own, and it stays while the pointer rests, whatever the page does.
gboolean onQueryTooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) {
  g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;
}

void onDragBegin(GtkWidget* widget, GdkDragContext* context, gpointer) {
  gtk_drag_cancel(context);
  logRefused(WEBKIT_WEB_VIEW(widget), "page drag ended at once");
}

}  // namespace

void refuseEngineWindows(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(onPrint), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(onFileChooser), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
  g_signal_connect(view, "authenticate", G_CALLBACK(onAuthenticate), nullptr);
  g_signal_connect(view, "run-color-chooser", G_CALLBACK(onColorChooser), nullptr);
  g_signal_connect(view, "show-notification", G_CALLBACK(onNotification), nullptr);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(onEnterFullscreen), nullptr);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(onLeaveFullscreen), nullptr);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(onQueryTooltip), nullptr);
  g_signal_connect_after(view, "drag-begin", G_CALLBACK(onDragBegin), nullptr);
  gtk_drag_dest_unset(GTK_WIDGET(view));
  keepOptionMenusInPage(view);
}

}  // namespace lv
