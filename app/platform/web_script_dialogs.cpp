#include "platform/web_script_dialogs.hpp"

#include <webkit2/webkit2.h>

#include "core/outside_values.hpp"
#include "core/text.hpp"
#include "platform/web_engine_windows.hpp"
#include "utils/debug_log.hpp"

namespace lv {

namespace {

const char* kindOf(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return "alert";
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return "confirm";
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return "prompt";
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return "leave-page question";
  }
  return "dialog";
}

gboolean answer(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  // The player, not the page, decides when a page goes.
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) webkit_script_dialog_prompt_set_text(dialog, nullptr);
  const gchar* message = webkit_script_dialog_get_message(dialog);
  (void)debugLog("WebView", std::string("page dialog not shown (") + kindOf(type) + ") on " + loggedPageOrigin(view) + ": " +
                                escapeControlCharacters(utf16Prefix(message ? message : "", kLoggedDialogTextLength)));
  // Answered here and now: the engine takes the answer when this returns (closing the dialog
  // is only for one answered later, and would free it twice).
  return TRUE;  // the engine shows nothing of its own
}

}  // namespace

void refuseScriptDialogs(WebKitWebView* view) { g_signal_connect(view, "script-dialog", G_CALLBACK(answer), nullptr); }

}  // namespace lv
