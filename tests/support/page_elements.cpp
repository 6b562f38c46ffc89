#include "support/page_elements.hpp"

namespace lvtest {

namespace {
void collect(GtkWidget* widget, std::vector<lv::LinuxWebView*>& out) {
  if (lv::LinuxWebView* page = lv::LinuxWebView::from(widget)) out.push_back(page);
  if (!GTK_IS_CONTAINER(widget)) return;
  gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer p) {
    collect(child, *static_cast<std::vector<lv::LinuxWebView*>*>(p));
  }, &out);
}
}  // namespace

std::vector<lv::LinuxWebView*> pageElements(GtkWidget* root) {
  std::vector<lv::LinuxWebView*> out;
  if (root) collect(root, out);
  return out;
}

}  // namespace lvtest
