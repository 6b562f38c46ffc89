// Work that waits for the player window's first paint, and a window that is never painted.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/embedding.hpp"
#include "platform/first_window_paint.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;

TEST(FirstWindowPaint, AViewThatIsNeverPaintedHoldsTheWorkBackForThreeSecondsOnly) {
  gtk_init(nullptr, nullptr);
  lvtest::TempHome home;
  lvtest::VirtualTime time;
  LvProject* project = lv_project_new();
  GtkWidget* view = GTK_WIDGET(lv_view_new(project));
  g_object_ref_sink(view);  // made, never shown: its window is never painted

  std::vector<int> ran;
  lv::afterFirstWindowPaint([&] { ran.push_back(1); });
  lv::afterFirstWindowPaint([&] { ran.push_back(2); });
  time.advance(2900ms);
  lvtest::pumpLoop(50);
  EXPECT_TRUE(ran.empty());
  time.advance(100ms);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));  // in the order they came
  lv::afterFirstWindowPaint([&] { ran.push_back(3); });  // nothing waits any more
  EXPECT_EQ(ran.size(), 3u);

  gtk_widget_destroy(view);
  g_object_unref(view);
  g_object_unref(project);
}

}  // namespace
