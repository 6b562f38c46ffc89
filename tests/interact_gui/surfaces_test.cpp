#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "services/linux_asset_cache.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_interactivity.hpp"
#include "support/gui_fixtures.hpp"
#include "support/temp_home.hpp"
#include "widgets/linux_configured_surface.hpp"
#include "widgets/linux_trigger_surface.hpp"

namespace {

using lv::json;

uint32_t pixel(GdkPixbuf* shot, int x, int y) {
  const guchar* p = gdk_pixbuf_read_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                    x * gdk_pixbuf_get_n_channels(shot);
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

bool close(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 12) return false;
  return true;
}

class SurfaceTest : public ::testing::Test {
 protected:
  SurfaceTest() {
    gtk_init(nullptr, nullptr);
    lv::LinuxAssetCache::resetInstancesForTests();
    engine.apiPort = engine.compatPort = 0;
  }
  ~SurfaceTest() override {
    if (window) gtk_widget_destroy(window);
    lvtest::pumpLoop(50);
  }
  // A window of 960 x 540 at the top left of the private screen, holding the widget.
  void show(GtkWidget* widget) {
    window = lvtest::testWindow(960, 540);
    gtk_container_add(GTK_CONTAINER(window), widget);
    gtk_widget_show_all(window);
    lvtest::runLoopUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_allocated_width(window) == 960; }, lvtest::kEventBoundMs);
    lvtest::pumpLoop(400);
  }
  GdkPixbuf* shot() { return lvtest::windowShot(window, 0, 0, 960, 540); }
  // A shot once the signage corner (100, 100) and the zone (720, 400) show these colours (or
  // the last one taken when they never do): a busy machine draws the change late.
  GdkPixbuf* shotOnceShowing(uint32_t corner, uint32_t zone) {
    GdkPixbuf* taken = nullptr;
    lvtest::runLoopUntil([&] {
      if (taken) g_object_unref(taken);
      taken = shot();
      return taken && close(pixel(taken, 100, 100), corner) && close(pixel(taken, 720, 400), zone);
    });
    return taken;
  }
  std::string png(uint32_t colour) {
    const std::string path = home.path("c" + std::to_string(colour) + ".png");
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 64);
    gdk_pixbuf_fill(p, colour << 8 | 0xff);
    gdk_pixbuf_save(p, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(p);
    return path;
  }
  json trigger(const std::string& id, bool onTop, json zones) {
    json t = {{"trigger_type", "play"}, {"playing_loop", true}, {"content", json::array({{{"zones", zones}}})}};
    return {{"id", id}, {"play_on_top", onTop}, {"triggers", json::array({t})}};
  }
  json imageZone(uint32_t colour, json rect) {
    json zone = rect;
    zone["mediaItems"] = json::array({{{"id", "img"}, {"mediaType", "image"}, {"mediaUrl", png(colour)}}});
    return zone;
  }

  lvtest::TempHome home;
  lv::LinuxInteractivity engine;
  lv::LinuxConfiguration settings;
  GtkWidget* window = nullptr;
};

TEST_F(SurfaceTest, TriggerContentReplacesOrOverlaysSignage) {
  GtkWidget* signage = lvtest::coloredArea(1, 0, 0);
  auto* surface = new lv::LinuxTriggerSurface(signage, engine);
  show(surface->widget());
  GdkPixbuf* before = shot();
  EXPECT_TRUE(close(pixel(before, 10, 10), 0xFF0000));
  g_object_unref(before);

  // without a resolution the zone sits in the lower right quarter of a 1920 x 1080 canvas
  json zone = imageZone(0x00FF00, {{"x", 960}, {"y", 540}, {"width", 960}, {"height", 540}});
  ASSERT_TRUE(lvtest::waitFor(engine.replace(json::array({trigger("full", false, json::array({zone})),
                                                           trigger("top", true, json::array({zone}))}))));
  ASSERT_TRUE(engine.activate("full", "touch"));
  GdkPixbuf* full = shotOnceShowing(0x000000, 0x00FF00);
  gdk_pixbuf_save(full, (lvtest::binaryDir() + "/trigger_full.png").c_str(), "png", nullptr, nullptr);
  EXPECT_TRUE(close(pixel(full, 100, 100), 0x000000));   // signage hidden behind black
  EXPECT_TRUE(close(pixel(full, 720, 400), 0x00FF00));   // the zone
  g_object_unref(full);
  EXPECT_FALSE(gtk_widget_get_mapped(signage));
  ASSERT_EQ(surface->zones().size(), 1u);

  ASSERT_TRUE(engine.activate("top", "touch"));
  GdkPixbuf* top = shotOnceShowing(0xFF0000, 0x00FF00);
  gdk_pixbuf_save(top, (lvtest::binaryDir() + "/trigger_overlay.png").c_str(), "png", nullptr, nullptr);
  EXPECT_TRUE(close(pixel(top, 100, 100), 0xFF0000));  // signage visible below
  EXPECT_TRUE(close(pixel(top, 720, 400), 0x00FF00));
  g_object_unref(top);
  EXPECT_TRUE(gtk_widget_get_mapped(signage));

  engine.finish();
  lvtest::pumpLoop(200);
  EXPECT_EQ(surface->zones().size(), 0u);
}

TEST_F(SurfaceTest, ZonesKeepTheirLoopsForOneEntryAndAreNumberedAcrossContent) {
  auto* surface = new lv::LinuxTriggerSurface(lvtest::coloredArea(0, 0, 1), engine);
  show(surface->widget());
  json t = trigger("a", false, json::array({imageZone(0x00FF00, json::object()), imageZone(0x0000FF, json::object())}));
  t["triggers"][0]["content"].push_back({{"zones", json::array({imageZone(0xFFFF00, json::object())})}});
  ASSERT_TRUE(lvtest::waitFor(engine.replace(json::array({t}))));
  engine.activate("a", "touch");
  const std::string key = "a:2:" + std::to_string(reinterpret_cast<uintptr_t>(engine.current().get()));
  auto* third = surface->zones().find(key);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->loop().widget().zoneId, "trigger-2");
  EXPECT_EQ(*third->loop().widget().campaignId, "trigger:a");
  engine.notifyListeners();  // a rebuild for the same entry keeps the loops
  EXPECT_EQ(surface->zones().find(key), third);
  engine.activate("a", "touch");  // a new firing starts them afresh
  EXPECT_EQ(surface->zones().find(key), nullptr);
  EXPECT_EQ(surface->zones().size(), 3u);
  EXPECT_EQ(lv::LinuxTriggerSurface::canvasOf({{"resolution_width", 0}, {"resolution_height", 9000}}),
            (std::pair<double, double>{1, 8192}));
}

struct Clicks {
  int signage = 0;
};

gboolean countPress(GtkWidget*, GdkEventButton*, gpointer data) {
  ++static_cast<Clicks*>(data)->signage;
  return FALSE;
}

TEST_F(SurfaceTest, TapsReachTheEngineButNotTheSignageUnderACatcher) {
  Clicks clicks;
  GtkWidget* signage = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(signage), lvtest::coloredArea(1, 1, 1));
  g_signal_connect(signage, "button-press-event", G_CALLBACK(countPress), &clicks);
  json region = {{"x", 0}, {"y", 0}, {"width", 480}, {"height", 540}};
  json tapped = {{"id", "left"},
                 {"touch_region", true},
                 {"control", json::array({region})},
                 {"triggers", json::array({{{"trigger_type", "enqueue"}}})}};
  ASSERT_TRUE(lvtest::waitFor(engine.replace(json::array({tapped}))));
  auto* trigger = new lv::LinuxTriggerSurface(signage, engine);
  settings.values["touch_feedback"] = true;
  auto* configured = new lv::LinuxConfiguredSurface(trigger->widget(), true, settings, engine);
  show(configured->widget());
  lvtest::pumpLoop(300);
  lvtest::clickAt(window, 700, 300);
  lvtest::pumpLoop(200);
  EXPECT_EQ(clicks.signage, 1);  // outside the region the signage gets the tap
  EXPECT_EQ(engine.queueLength(), 0u);
  lvtest::clickAt(window, 100, 300);
  lvtest::pumpLoop(200);
  EXPECT_EQ(clicks.signage, 1);          // the catcher kept it
  EXPECT_EQ(engine.queueLength(), 1u);  // the engine saw it
  ASSERT_TRUE(configured->touchPoint());
  EXPECT_EQ(configured->touchPoint()->first, 100);
}

TEST_F(SurfaceTest, TheDotFollowsTheLastTouchAndVanishes) {
  lvtest::VirtualTime time;
  settings.values["touch_feedback"] = true;
  auto* configured = new lv::LinuxConfiguredSurface(lvtest::coloredArea(1, 1, 1), true, settings, engine);
  show(configured->widget());
  lvtest::clickAt(window, 100, 100);
  lvtest::pumpLoop(100);
  time.advance(lv::Millis(100));
  lvtest::clickAt(window, 300, 200);
  lvtest::pumpLoop(100);
  ASSERT_TRUE(configured->touchPoint());
  EXPECT_EQ(configured->touchPoint()->first, 300);
  // On screen: the half-transparent blue dot over the white signage at the touch, nothing at the
  // first touch, and once it vanished, white again.
  const uint32_t dotOverWhite = 0x90cbf9, white = 0xffffff;
  auto showing = [&](int x, int y, uint32_t colour) {
    return lvtest::runLoopUntil([&] {
      GdkPixbuf* taken = shot();
      const bool seen = taken && close(pixel(taken, x, y), colour);
      if (taken) g_object_unref(taken);
      return seen;
    });
  };
  EXPECT_TRUE(showing(300, 200, dotOverWhite));
  EXPECT_TRUE(showing(100, 100, white));
  time.advance(lv::Millis(249));
  EXPECT_TRUE(configured->touchPoint());
  time.advance(lv::Millis(1));
  EXPECT_FALSE(configured->touchPoint());
  EXPECT_TRUE(showing(300, 200, white));
}

TEST_F(SurfaceTest, TheOffHoursViewCoversOnlyWhereEnforced) {
  GtkWidget* signage = lvtest::coloredArea(1, 1, 1);
  auto* configured = new lv::LinuxConfiguredSurface(signage, true, settings, engine);
  show(configured->widget());
  EXPECT_FALSE(configured->offHoursShown());
  settings.scheduleActive = false;
  settings.notifyListeners();
  lvtest::pumpLoop(300);
  EXPECT_TRUE(configured->offHoursShown());
  EXPECT_FALSE(gtk_widget_get_mapped(signage));
  GdkPixbuf* off = shot();
  EXPECT_TRUE(close(pixel(off, 480, 270), 0x000000));
  g_object_unref(off);
  configured->setEnforceOffHours(false);  // e.g. the pairing screen
  lvtest::pumpLoop(300);
  EXPECT_FALSE(configured->offHoursShown());
  EXPECT_TRUE(gtk_widget_get_mapped(signage));
}

}  // namespace
