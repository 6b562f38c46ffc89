// The shell program's application object: opens the player window with the kiosk switches of
// the environment and hosts the application's view in it.
#pragma once

#include <gtk/gtk.h>

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

// The application object (application identifier, several instances may run at once).
MyApplication* my_application_new();

// Turns the alpha channel off for every GtkGLArea at or below element (internal children too).
void make_gl_areas_opaque(GtkWidget* element, gpointer data);
