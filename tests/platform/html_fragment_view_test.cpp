// HTML fragments drawn through the hidden browser view, on a private X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/html_fragment_view.hpp"
#include "support/gui_fixtures.hpp"
#include "support/temp_home.hpp"

namespace {


TEST(HtmlFragmentView, DocumentWrapsTheFragmentInATransparentMarginlessPage) {
  EXPECT_EQ(lv::htmlFragmentDocument("<p>x</p>", "p{color:red}"),
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
            "html,body{margin:0;padding:0;width:100%;height:100%;overflow:hidden;background:transparent;}"
            "p{color:red}</style></head><body><p>x</p></body></html>");
}

// The player prepares the renderer when it starts; the first fragment asked for afterwards is
// drawn as asked, not taken for the preparation's own.
TEST(HtmlFragmentView, APreparedRendererDrawsTheFirstFragmentAtTheAskedSize) {
  gtk_init(nullptr, nullptr);
  lv::prepareHtmlFragmentRenderer();
  cairo_surface_t* picture = nullptr;
  bool done = false;
  lv::renderHtmlDocument(lv::htmlFragmentDocument("<div style='width:100%;height:100%;background:#ff0000'></div>",
                                                  "div{margin:0;padding:0}"),
                         "", 120, 80, [&](cairo_surface_t* p) {
                           picture = p;
                           done = true;
                         });
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return done; }, lvtest::kEventBoundMs));
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(cairo_surface_get_type(picture), CAIRO_SURFACE_TYPE_IMAGE);
  EXPECT_EQ(cairo_image_surface_get_width(picture), 120);
  EXPECT_EQ(cairo_image_surface_get_height(picture), 80);
  cairo_surface_flush(picture);
  const unsigned char* row = cairo_image_surface_get_data(picture) + 40 * cairo_image_surface_get_stride(picture);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(row)[60], 0xffff0000u);
  cairo_surface_destroy(picture);
}

// Three fragments side by side over a blue backdrop: each paints the left half of its area red,
// and a script in it would paint the rest green.
TEST(HtmlFragmentView, ShowsThroughWhereNothingIsDrawnAndRunsNoScripts) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = lvtest::testWindow(600, 200);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), lvtest::coloredArea(0.0, 0.0, 1.0));
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), row);
  std::vector<GtkWidget*> views;
  for (int i = 0; i < 3; ++i) {
    GtkWidget* view = lv::htmlFragmentView(
        "<div style='width:50%;height:100%;background:#ff0000'></div>"
        "<script>document.body.style.background='#00ff00';</script>",
        "div{margin:0;padding:0}");
    views.push_back(view);
    gtk_box_pack_start(GTK_BOX(row), view, TRUE, TRUE, 0);
  }
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show_all(window);

  auto allRendered = [&] {
    for (GtkWidget* v : views)
      if (!lv::htmlFragmentRendered(v)) return false;
    return true;
  };
  ASSERT_TRUE(lvtest::runLoopUntil(allRendered, lvtest::kEventBoundMs));
  // Rendered pictures reach the screen with the next frame, however late a busy machine draws it.
  lvtest::runLoopUntil([&] {
    for (int i = 0; i < 3; ++i)
      if (lvtest::windowPixel(window, 200 * i + 50, 100) != 0xff0000u) return false;
    return true;
  });
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lvtest::windowPixel(window, 200 * i + 50, 100), 0xff0000u);
    EXPECT_EQ(lvtest::windowPixel(window, 200 * i + 150, 100), 0x0000ffu) << "not transparent, or a script ran";
  }

  // New content is drawn in place of the old.
  lv::setHtmlFragment(views[0], "<div style='width:100%;height:100%;background:#ffff00'></div>", "");
  EXPECT_FALSE(lv::htmlFragmentRendered(views[0]));
  ASSERT_TRUE(lvtest::runLoopUntil(allRendered, lvtest::kEventBoundMs));
  lvtest::runLoopUntil([&] { return lvtest::windowPixel(window, 150, 100) == 0xffff00u; });
  EXPECT_EQ(lvtest::windowPixel(window, 150, 100), 0xffff00u);
  gtk_widget_destroy(window);
}

TEST(HtmlFragmentView, AnElementDestroyedWhileItsPictureIsBeingTakenIsLeftAlone) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = lvtest::testWindow(200, 100);
  GtkWidget* doomed = lv::htmlFragmentView("<p>gone</p>", "");
  gtk_container_add(GTK_CONTAINER(window), doomed);
  gtk_widget_show_all(window);
  lvtest::pumpLoop(20);
  gtk_container_remove(GTK_CONTAINER(window), doomed);
  GtkWidget* next = lv::htmlFragmentView("<div style='width:100%;height:100%;background:#ff0000'></div>", "");
  gtk_container_add(GTK_CONTAINER(window), next);
  gtk_widget_show_all(window);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::htmlFragmentRendered(next); }, 20000));
  gtk_widget_destroy(window);
}

}  // namespace
