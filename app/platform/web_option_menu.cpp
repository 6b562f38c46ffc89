#include "platform/web_option_menu.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>

namespace lv {

namespace {

// Room the popover's own frame and pointer take around its list (logical pixels).
constexpr int kPopoverFrame = 24;
constexpr const char* kIndexKey = "lv-option-index";

struct OpenMenu {
  WebKitOptionMenu* menu;
  GtkWidget* popover = nullptr;
  bool closed = false;
  GtkWidget* view = nullptr;  // the page's view, while its taps are watched
  gulong tapHandler = 0;
};

void stopWatchingTaps(OpenMenu* open) {
  if (open->view && open->tapHandler) g_signal_handler_disconnect(open->view, open->tapHandler);
  open->view = nullptr;
  open->tapHandler = 0;
}

gboolean onPageTapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto* open = static_cast<OpenMenu*>(data);
  if (!open->closed) webkit_option_menu_close(open->menu);
  return FALSE;  // the page takes its tap as ever
}

void freeOpenMenu(gpointer data) {
  auto* open = static_cast<OpenMenu*>(data);
  g_signal_handlers_disconnect_by_data(open->menu, open);
  stopWatchingTaps(open);
  if (!open->closed) webkit_option_menu_close(open->menu);
  g_object_unref(open->menu);
  delete open;
}

// The engine closes the menu when its page goes, when the list changes, or after a pick.
void onMenuClosed(WebKitOptionMenu*, gpointer data) {
  auto* open = static_cast<OpenMenu*>(data);
  open->closed = true;
  stopWatchingTaps(open);
  GtkWidget* popover = std::exchange(open->popover, nullptr);
  if (!popover) return;
  // Gone after the event that closed it has been handled to its end.
  gtk_widget_hide(popover);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer widget) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(widget));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(popover), g_object_unref);
}

void onPopoverClosed(GtkPopover*, gpointer data) {
  auto* open = static_cast<OpenMenu*>(data);
  if (!open->closed) webkit_option_menu_close(open->menu);  // answered by onMenuClosed
}

void onRowActivated(GtkListBox*, GtkListBoxRow* row, gpointer data) {
  auto* open = static_cast<OpenMenu*>(data);
  if (open->closed) return;
  webkit_option_menu_activate_item(open->menu, GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(row), kIndexKey)));
  webkit_option_menu_close(open->menu);
}

GtkWidget* optionList(WebKitOptionMenu* menu) {
  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
  gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list), TRUE);
  const guint count = webkit_option_menu_get_n_items(menu);
  for (guint i = 0; i < count; ++i) {
    WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu, i);
    const gchar* text = webkit_option_menu_item_get_label(item);
    GtkWidget* label = gtk_label_new(nullptr);
    const bool group = webkit_option_menu_item_is_group_label(item);
    if (group) {
      gchar* markup = g_markup_printf_escaped("<b>%s</b>", text ? text : "");
      gtk_label_set_markup(GTK_LABEL(label), markup);
      g_free(markup);
    } else {
      gtk_label_set_text(GTK_LABEL(label), text ? text : "");
    }
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    g_object_set(label, "margin-start", group ? 6 : 14, "margin-end", 14, "margin-top", 6, "margin-bottom", 6, nullptr);
    GtkWidget* row = gtk_list_box_row_new();
    gtk_container_add(GTK_CONTAINER(row), label);
    g_object_set_data(G_OBJECT(row), kIndexKey, GUINT_TO_POINTER(i));
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), !group);
    gtk_list_box_row_set_selectable(GTK_LIST_BOX_ROW(row), !group);
    gtk_widget_set_sensitive(row, !group && webkit_option_menu_item_is_enabled(item));
    gtk_container_add(GTK_CONTAINER(list), row);
    if (webkit_option_menu_item_is_selected(item)) gtk_list_box_select_row(GTK_LIST_BOX(list), GTK_LIST_BOX_ROW(row));
  }
  return list;
}

gboolean showOptionMenu(WebKitWebView* view, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle* rect, gpointer) {
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(view), &area);
  // Below the list or above it, wherever the page's area leaves more room; the options scroll
  // when even that is too little.
  const int below = area.height - (rect->y + rect->height), above = rect->y;
  const int room = std::max(below, above) - kOptionMenuMargin - kPopoverFrame;
  const int widest = area.width - 2 * kOptionMenuMargin - kPopoverFrame;
  if (room < 16 || widest < 16) {
    webkit_option_menu_close(menu);  // no room inside the page: the list stays closed
    return TRUE;
  }
  auto* open = new OpenMenu{WEBKIT_OPTION_MENU(g_object_ref(menu))};
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), room);
  gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(scrolled), widest);
  GtkWidget* list = optionList(menu);
  gtk_container_add(GTK_CONTAINER(scrolled), list);
  gtk_widget_show_all(scrolled);

  GtkWidget* popover = gtk_popover_new(GTK_WIDGET(view));
  open->popover = popover;
  gtk_container_add(GTK_CONTAINER(popover), scrolled);
  gtk_popover_set_position(GTK_POPOVER(popover), below >= above ? GTK_POS_BOTTOM : GTK_POS_TOP);
  gtk_popover_set_constrain_to(GTK_POPOVER(popover), GTK_POPOVER_CONSTRAINT_WINDOW);
  // Not modal: the tap that opened the list may still be under way. A tap on the page beside
  // the list closes it (onPageTapped).
  gtk_popover_set_modal(GTK_POPOVER(popover), FALSE);
  // The popover is centred on what it points at: pointing at the list's middle, moved in as far
  // as needed, keeps it inside the page's area from side to side.
  int width = 0;
  gtk_widget_get_preferred_width(scrolled, nullptr, &width);
  width = std::min(width + kPopoverFrame, area.width - 2 * kOptionMenuMargin);
  const int half = width / 2 + kOptionMenuMargin;
  const int middle = std::clamp(rect->x + rect->width / 2, half, std::max(half, area.width - half));
  GdkRectangle pointing = {middle - 1, rect->y, 2, rect->height};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &pointing);
  g_signal_connect(menu, "close", G_CALLBACK(onMenuClosed), open);
  g_signal_connect(popover, "closed", G_CALLBACK(onPopoverClosed), open);
  g_signal_connect(list, "row-activated", G_CALLBACK(onRowActivated), open);
  open->view = GTK_WIDGET(view);
  open->tapHandler = g_signal_connect(view, "button-press-event", G_CALLBACK(onPageTapped), open);
  g_object_set_data_full(G_OBJECT(popover), "lv-option-menu", open, freeOpenMenu);
  gtk_popover_popup(GTK_POPOVER(popover));
  return TRUE;
}

}  // namespace

void keepOptionMenusInPage(WebKitWebView* view) {
  g_signal_connect(view, "show-option-menu", G_CALLBACK(showOptionMenu), nullptr);
}

}  // namespace lv
