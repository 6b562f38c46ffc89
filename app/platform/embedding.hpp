// The UI embedding that the shell program hosts the application with:
//  - LvProject: what to run (the entry-point arguments);
//  - LvView: the window-filling view (black background by default) that starts the
//    application's entry point once realised and emits "first-frame" once the application has
//    drawn its first frame;
//  - LvPluginRegistry (implemented by LvView) and LvPluginRegistrar: one registrar per
//    registration name, handed to each native plugin's register function.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "app_entry.hpp"

G_BEGIN_DECLS

#define LV_TYPE_PROJECT (lv_project_get_type())
G_DECLARE_FINAL_TYPE(LvProject, lv_project, LV, PROJECT, GObject)

LvProject* lv_project_new(void);
// Copies the NULL-terminated vector (NULL: no arguments).
void lv_project_set_entrypoint_arguments(LvProject* project, char** arguments);
// The stored arguments (owned by the project; never NULL).
char** lv_project_get_entrypoint_arguments(LvProject* project);

#define LV_TYPE_PLUGIN_REGISTRAR (lv_plugin_registrar_get_type())
G_DECLARE_FINAL_TYPE(LvPluginRegistrar, lv_plugin_registrar, LV, PLUGIN_REGISTRAR, GObject)

const gchar* lv_plugin_registrar_get_name(LvPluginRegistrar* registrar);
// The view the plugin was registered with (NULL once it is gone).
GtkWidget* lv_plugin_registrar_get_view(LvPluginRegistrar* registrar);

#define LV_TYPE_PLUGIN_REGISTRY (lv_plugin_registry_get_type())
G_DECLARE_INTERFACE(LvPluginRegistry, lv_plugin_registry, LV, PLUGIN_REGISTRY, GObject)

struct _LvPluginRegistryInterface {
  GTypeInterface g_iface;
  LvPluginRegistrar* (*get_registrar_for_plugin)(LvPluginRegistry* registry, const gchar* name);
};

// The registrar for a registration name (the same one for the same name); transfer full.
LvPluginRegistrar* lv_plugin_registry_get_registrar_for_plugin(LvPluginRegistry* registry, const gchar* name);
// Whether a plugin of that name has been registered.
gboolean lv_plugin_registry_has_plugin(LvPluginRegistry* registry, const gchar* name);

#define LV_TYPE_VIEW (lv_view_get_type())
G_DECLARE_FINAL_TYPE(LvView, lv_view, LV, VIEW, GtkBin)

// A view for the project (floating reference, like any new widget). Signal "first-frame"
// (no arguments, no result): emitted once, after the application has drawn its first frame.
LvView* lv_view_new(LvProject* project);
void lv_view_set_background_color(LvView* view, const GdkRGBA* color);
// TRUE once "first-frame" has been emitted.
gboolean lv_view_has_first_frame(LvView* view);

G_END_DECLS

namespace lv {

using AppEntry = std::function<Task<void>(AppHost&)>;

// The entry point that views run: appMain unless a host other than the player (a test, a
// benchmark) sets its own before creating the view; an empty function restores appMain.
void setAppEntry(AppEntry entry);

}  // namespace lv
