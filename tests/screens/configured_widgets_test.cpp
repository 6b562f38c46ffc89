#include "screens/screens_fixture.hpp"
#include "widgets/configured_empty_state.hpp"
#include "widgets/configured_player_logo.hpp"
#include "widgets/text_widget.hpp"

namespace {

using namespace lvtest;

class ConfiguredWidgetsTest : public ScreenTest {
 protected:
  int builds = 0;
  lv::WidgetBuilder fallback() {
    return [this] {
      ++builds;
      GtkWidget* w = lv::makeView<lv::SimpleText>("fallback logo", 12, 400);
      gtk_widget_set_name(w, "fallback");
      return w;
    };
  }
};

TEST_F(ConfiguredWidgetsTest, LogoFallsBackWithoutACustomFileAndVanishesWhenRemoved) {
  GtkWidget* logo = lv::makeView<lv::ConfiguredPlayerLogo>(fallback(), 1.0, 0.5f, settings);
  show(logo, 400, 200);
  EXPECT_NE(findNamed(logo, "fallback"), nullptr);

  // a logo setting whose file has not been written yet: still the fallback
  setCustomLogo("");
  settings.revision = 1;
  settings.notifyListeners();
  EXPECT_NE(findNamed(logo, "fallback"), nullptr);

  settings.values["logo"] = lv::ordered_json{{"url", "https://cms.example/logo.png"}, {"remove", true}};
  settings.revision = 2;
  settings.notifyListeners();
  settle();
  EXPECT_EQ(findNamed(logo, "fallback"), nullptr);
  EXPECT_EQ(findNamed(logo, "custom-logo"), nullptr);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(logo)), nullptr);  // nothing at all in its place
}

TEST_F(ConfiguredWidgetsTest, ALogoFileThatDoesNotDecodeShowsTheFallback) {
  setCustomLogo("this is not an image");
  GtkWidget* logo = lv::makeView<lv::ConfiguredPlayerLogo>(fallback(), 1.0, 0.5f, settings);
  show(logo, 400, 200);
  EXPECT_NE(findNamed(logo, "fallback"), nullptr);
  EXPECT_EQ(findNamed(logo, "custom-logo"), nullptr);
}

TEST_F(ConfiguredWidgetsTest, TheLogoFitsItsBoxWithoutDistortion) {
  // 400 x 50 is wider than 160 x 48: it shows 160 x 20, left aligned in its box
  setCustomLogo(solidPng(400, 50, 0x00FF00));
  auto shot = render(lv::makeView<lv::ConfiguredPlayerLogo>(fallback(), 1.0, 0.0f, settings), 160, 48);
  ASSERT_TRUE(shot);
  EXPECT_EQ(pixelAt(shot.get(), 1, 24), 0x00FF00u);
  EXPECT_EQ(pixelAt(shot.get(), 158, 24), 0x00FF00u);
  EXPECT_NE(pixelAt(shot.get(), 80, 5), 0x00FF00u);   // above the 20 rows of the logo
  EXPECT_NE(pixelAt(shot.get(), 80, 42), 0x00FF00u);  // below them
  EXPECT_EQ(pixelAt(shot.get(), 80, 15), 0x00FF00u);
  EXPECT_EQ(pixelAt(shot.get(), 80, 33), 0x00FF00u);
}

TEST_F(ConfiguredWidgetsTest, ANewSettingsRevisionReloadsTheLogoFile) {
  setCustomLogo(solidPng(160, 48, 0xFF0000));
  settings.revision = 7;
  GtkWidget* logo = lv::makeView<lv::ConfiguredPlayerLogo>(fallback(), 1.0, 0.5f, settings);
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), logo);
  gtk_widget_show_all(window);
  windows.push_back(window);
  auto colour = [&] {
    settle(100);
    GdkPixbuf* p = gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window));
    uint32_t c = pixelAt(p, 80, 24);
    g_object_unref(p);
    return c;
  };
  EXPECT_EQ(colour(), 0xFF0000u);

  // the same path with new content: a notification of the same revision keeps the picture
  setCustomLogo(solidPng(160, 48, 0x0000FF));
  settings.notifyListeners();
  EXPECT_EQ(colour(), 0xFF0000u);

  settings.revision = 8;
  settings.notifyListeners();
  EXPECT_EQ(colour(), 0x0000FFu);
  EXPECT_EQ(builds, 0);
}

TEST_F(ConfiguredWidgetsTest, EmptyStateBuildsItsChildOnlyWhileMessagesShow) {
  int childBuilds = 0;
  lv::WidgetBuilder child = [&] {
    ++childBuilds;
    return lv::makeView<lv::SimpleText>("message", 12, 400);
  };
  settings.values["hide_no_campaign_messages"] = true;
  GtkWidget* state = lv::makeView<lv::ConfiguredEmptyState>(child, settings);
  show(state, 300, 200);
  EXPECT_EQ(childBuilds, 0);
  EXPECT_TRUE(labelTexts(state).empty());

  settings.values["hide_no_campaign_messages"] = false;
  settings.notifyListeners();
  EXPECT_EQ(childBuilds, 1);
  EXPECT_TRUE(hasText(state, "message"));

  // other settings changes leave the message as it is
  settings.revision = 3;
  settings.notifyListeners();
  EXPECT_EQ(childBuilds, 1);

  // anything but true shows the message
  settings.values["hide_no_campaign_messages"] = "yes";
  settings.notifyListeners();
  EXPECT_EQ(childBuilds, 1);
  EXPECT_TRUE(hasText(state, "message"));
}

}  // namespace
