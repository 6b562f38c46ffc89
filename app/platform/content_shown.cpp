#include "platform/content_shown.hpp"

namespace lv {

namespace {
constexpr const char* kContentShownKey = "lv-content-shown";
constexpr const char* kContentHolderKey = "lv-content-shown-holder";

ContentShownListener* holderListener(GtkWidget* widget) {
  return static_cast<ContentShownListener*>(g_object_get_data(G_OBJECT(widget), kContentHolderKey));
}

std::optional<bool> ownWord(GtkWidget* widget) {
  const int word = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kContentShownKey));
  if (word == 0) return std::nullopt;
  return word == 2;
}
}  // namespace

void tellContentShown(GtkWidget* element, bool shown) {
  if (!element || ownWord(element) == shown) return;
  g_object_set_data(G_OBJECT(element), kContentShownKey, GINT_TO_POINTER(shown ? 2 : 1));
  for (GtkWidget* w = gtk_widget_get_parent(element); w; w = gtk_widget_get_parent(w)) {
    if (ContentShownListener* listener = holderListener(w)) {
      // A copy: the listener may end its own listening.
      ContentShownListener hear = *listener;
      hear(element, shown);
      return;
    }
  }
}

std::optional<bool> contentShownOf(GtkWidget* element) {
  if (!element) return std::nullopt;
  if (std::optional<bool> word = ownWord(element)) return word;
  if (!GTK_IS_CONTAINER(element)) return std::nullopt;
  std::optional<bool> found;
  GList* children = gtk_container_get_children(GTK_CONTAINER(element));
  for (GList* c = children; c && !found; c = c->next) {
    GtkWidget* child = GTK_WIDGET(c->data);
    if (!holderListener(child)) found = contentShownOf(child);
  }
  g_list_free(children);
  return found;
}

void listenForContentShown(GtkWidget* holder, ContentShownListener listener) {
  if (!listener) {
    g_object_set_data(G_OBJECT(holder), kContentHolderKey, nullptr);
    return;
  }
  g_object_set_data_full(G_OBJECT(holder), kContentHolderKey, new ContentShownListener(std::move(listener)),
                         [](gpointer p) { delete static_cast<ContentShownListener*>(p); });
}

}  // namespace lv
