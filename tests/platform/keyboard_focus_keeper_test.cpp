// The focus keeper in a real window under a window manager, with keys typed through the X
// server: a text field inside the holder keeps the keyboard across a move of the holder into
// another container (as a shell rebuild moves the root screen), and when the field leaves the
// window the holder takes the keyboard.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/keyboard_focus_keeper.hpp"
#include "support/real_keys.hpp"
#include "support/temp_home.hpp"

namespace {

gboolean countKey(GtkWidget*, GdkEventKey* event, gpointer keys) {
  static_cast<std::string*>(keys)->append(gdk_keyval_name(event->keyval));
  return FALSE;
}

std::string text(GtkWidget* field) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* chars = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string out = chars;
  g_free(chars);
  return out;
}

// The field takes "a"; the holder moves to a new container and the field takes "b" (the keeper
// gave the keyboard back to it, not to the holder); the field is destroyed and "c" reaches the
// holder's own key handler.
TEST(KeyboardFocusKeeper, AFieldKeepsTheKeysAcrossAMoveAndTheHolderTakesThemWhenItGoes) {
  static const bool gtkReady = gtk_init_check(nullptr, nullptr);
  ASSERT_TRUE(gtkReady);
  ASSERT_TRUE(lvtest::startWindowManager());
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 360);
  GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* firstShell = gtk_event_box_new();
  GtkWidget* holder = gtk_event_box_new();
  gtk_widget_set_can_focus(holder, TRUE);
  std::string holderKeys;
  g_signal_connect(holder, "key-press-event", G_CALLBACK(countKey), &holderKeys);
  GtkWidget* field = gtk_text_view_new();
  gtk_container_add(GTK_CONTAINER(holder), field);
  gtk_container_add(GTK_CONTAINER(firstShell), holder);
  gtk_box_pack_start(GTK_BOX(root), firstShell, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), root);
  gtk_widget_show_all(window);
  lv::KeyboardFocusKeeper keeper(holder);
  keeper.start();
  ASSERT_TRUE(lvtest::activateWindow(window));
  gtk_widget_grab_focus(field);

  lvtest::typeKey(GDK_KEY_a);
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return text(field) == "a"; }, 5000)) << text(field);

  g_object_ref(holder);
  gtk_container_remove(GTK_CONTAINER(firstShell), holder);
  gtk_widget_destroy(firstShell);
  GtkWidget* secondShell = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(secondShell), holder);
  g_object_unref(holder);
  gtk_box_pack_start(GTK_BOX(root), secondShell, TRUE, TRUE, 0);
  gtk_widget_show(secondShell);
  auto focusIs = [&](GtkWidget* widget) {
    return lvtest::runLoopUntil([&] { return gtk_window_get_focus(GTK_WINDOW(window)) == widget; }, 5000);
  };
  EXPECT_TRUE(focusIs(field));
  lvtest::typeKey(GDK_KEY_b);
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return text(field) == "ab"; }, 5000)) << text(field);
  EXPECT_EQ(holderKeys, "");

  gtk_widget_destroy(field);
  EXPECT_TRUE(focusIs(holder));
  lvtest::typeKey(GDK_KEY_c);
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return holderKeys == "c"; }, 5000)) << holderKeys;
  gtk_widget_destroy(window);
}

}  // namespace
