#include "provider/restartable_root.hpp"

#include "provider/main_provider.hpp"
#include "utils/debug_log.hpp"
#include "utils/globle_variable.hpp"

namespace lv {

RestartableRoot::RestartableRoot() {
  GtkWidget* root = gtk_event_box_new();
  gtk_widget_set_name(root, "RestartableRoot");
  adopt(root);
  boundary_ = gtk_event_box_new();
  gtk_widget_set_name(boundary_, "RepaintBoundary");
  g_object_ref_sink(boundary_);
  provider_ = new MqttProvider();
  gtk_container_add(GTK_CONTAINER(boundary_), provider_->widget());
  shell_ = newShell();
  gtk_container_add(GTK_CONTAINER(shell_), boundary_);
  gtk_container_add(GTK_CONTAINER(root), shell_);
  boundaryKey().attach(boundary_, [this] { restartShell(); });
}

RestartableRoot::~RestartableRoot() {
  boundaryKey().detach(boundary_);
  g_object_unref(boundary_);
}

GtkWidget* RestartableRoot::newShell() {
  GtkWidget* shell = gtk_event_box_new();
  gtk_widget_set_name(shell, "ApplicationShell");
  ++shellBuilds_;
  return shell;
}

void RestartableRoot::restartShell() {
  GtkWidget* fresh = newShell();
  // The boundary leaves the old shell alive (held by its own reference) and moves over.
  gtk_container_remove(GTK_CONTAINER(shell_), boundary_);
  gtk_widget_destroy(shell_);
  gtk_container_add(GTK_CONTAINER(fresh), boundary_);
  shell_ = fresh;
  gtk_container_add(GTK_CONTAINER(widget()), shell_);
  gtk_widget_show(shell_);  // what is hidden below the boundary stays hidden
  debugLog("RestartableRoot", "application shell rebuilt (build " + std::to_string(shellBuilds_) + ")");
}

}  // namespace lv
