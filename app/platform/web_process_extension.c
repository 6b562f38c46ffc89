/* Loaded by the engine into every web process of the player's pages: tells each page's view
 * which process it lives in, so that the player can read that process's memory. Built as a
 * module of its own (not part of the player library) and kept free of the player's code. */
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

static void onPageCreated(WebKitWebExtension* extension, WebKitWebPage* page, gpointer data) {
  (void)extension;
  (void)data;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("lumenvia-web-process", g_variant_new_int32(getpid())),
                                       NULL, NULL, NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), NULL);
}
