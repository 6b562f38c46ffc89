#include <cmath>
#include <limits>

#include "screens/screens_fixture.hpp"
#include "views/connecting_view.hpp"
#include "views/downloading_screen.hpp"
#include "views/no_content_view.hpp"
#include "views/no_internet_view.hpp"
#include "views/state_screens.hpp"

namespace {

using namespace lvtest;

const char* kWifiLines =
    "Wifi is still trying to connect, but it\u2019s taking longer than normal.\n"
    "Check that your Wifi is on and connected.";

TEST(DownloadProgress, PercentageIsRoundedAndClamped) {
  struct Case {
    double progress;
    const char* text;
    double bar;
  };
  const Case cases[] = {{0.456, "46%", 0.456}, {1.2, "100%", 1.0},  {-0.1, "0%", 0.0},
                        {0.005, "1%", 0.005},  {0.0049, "0%", 0.0049}, {std::nan(""), "0%", 0.0},
                        {std::numeric_limits<double>::infinity(), "100%", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    EXPECT_EQ(lv::progressPercentText(c.progress), c.text);
    EXPECT_DOUBLE_EQ(lv::clampedProgress(c.progress), c.bar);
  }
}

class StatusViewTest : public ScreenTest {};

GtkProgressBar* progressBarIn(GtkWidget* root) {
  GtkProgressBar* bar = nullptr;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (GTK_IS_PROGRESS_BAR(w)) bar = GTK_PROGRESS_BAR(w);
    if (GTK_IS_CONTAINER(w)) gtk_container_foreach(GTK_CONTAINER(w), [](GtkWidget* c, gpointer f) {
        (*static_cast<std::function<void(GtkWidget*)>*>(f))(c);
      }, &walk);
  };
  walk(root);
  return bar;
}

TEST_F(StatusViewTest, DownloadingShowsTheModelsProgressOnlyWhileDownloading) {
  player.state = lv::MqttState::downloading;
  player.progress = 0.456;
  GtkWidget* view = lv::makeView<lv::DownloadingView>(player.model());
  show(view, 1280, 720);
  EXPECT_EQ(labelTexts(view), (std::vector<std::string>{"Downloading...",
                                                        "Your content is being downloaded. Thank you for your patience.",
                                                        "46%"}));
  GtkProgressBar* bar = progressBarIn(view);
  ASSERT_NE(bar, nullptr);
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(bar), 0.456);
  EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(bar)), 280);
  EXPECT_NE(findNamed(view, "assets/images/Cloud.png"), nullptr);

  player.progress = 1.2;
  player.notifyListeners();
  EXPECT_TRUE(hasText(view, "100%"));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(progressBarIn(view)), 1.0);
  // A progress report changes the bar and the percentage in place; the screen's picture is
  // not made (and read from disk) again.
  EXPECT_EQ(progressBarIn(view), bar);
  GtkWidget* picture = findNamed(view, "assets/images/Cloud.png");

  player.progress = -0.1;
  player.notifyListeners();
  EXPECT_TRUE(hasText(view, "0%"));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(progressBarIn(view)), 0.0);

  EXPECT_EQ(findNamed(view, "assets/images/Cloud.png"), picture);

  player.state = lv::MqttState::campaignScreen;
  player.notifyListeners();
  EXPECT_EQ(progressBarIn(view), nullptr);
  EXPECT_EQ(labelTexts(view).size(), 2u);
  EXPECT_NE(findNamed(view, "assets/images/Cloud.png"), nullptr);
}

TEST_F(StatusViewTest, ConnectingAndNoInternetExplainTheWifi) {
  GtkWidget* connecting = lv::makeView<lv::ConnectingView>();
  GtkWidget* offline = lv::makeView<lv::NoInternetView>();
  show(connecting, 800, 600);
  show(offline, 800, 600);
  EXPECT_EQ(labelTexts(connecting), (std::vector<std::string>{"Connecting...", kWifiLines}));
  EXPECT_EQ(labelTexts(offline), (std::vector<std::string>{"No Internet", kWifiLines}));
  EXPECT_NE(findNamed(connecting, "assets/images/Wifi.png"), nullptr);
  EXPECT_NE(findNamed(offline, "assets/images/WifiX.png"), nullptr);
}

TEST_F(StatusViewTest, TheStatusImageIsTheDrawnAsset) {
  GtkWidget* connecting = lv::makeView<lv::ConnectingView>();
  show(connecting, 800, 600);
  GtkWidget* image = findNamed(connecting, "assets/images/Wifi.png");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(gtk_widget_get_allocated_width(image), 90);
  EXPECT_EQ(gtk_widget_get_allocated_height(image), 90);
  auto shot = render(lv::makeView<lv::ConnectingView>(), 400, 400);
  ASSERT_TRUE(shot);
  int white = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) white += pixelAt(shot.get(), x, y) == 0xFFFFFF;
  EXPECT_GT(white, 500);  // the Wi-Fi arcs (and the texts) are drawn in white on black
  EXPECT_EQ(pixelAt(shot.get(), 2, 2), 0x000000u);
}

// The deepest visible GdkWindow under a point of the window (in its coordinates), like the X
// server picks the window that receives a click; x and y become that window's coordinates.
GdkWindow* windowAt(GdkWindow* window, double& x, double& y) {
  for (GList* k = gdk_window_peek_children(window); k; k = k->next) {
    GdkWindow* child = GDK_WINDOW(k->data);
    if (!gdk_window_is_visible(child)) continue;
    int cx = 0, cy = 0;
    gdk_window_get_position(child, &cx, &cy);
    const int w = gdk_window_get_width(child), h = gdk_window_get_height(child);
    if (x >= cx && y >= cy && x < cx + w && y < cy + h) {
      x -= cx;
      y -= cy;
      return windowAt(child, x, y);
    }
  }
  return window;
}

// Clicks (presses or releases the primary button) at a position within the widget.
void press(GtkWidget* widget, double x, double y, GdkEventType type = GDK_BUTTON_PRESS) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int tx = 0, ty = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(widget, top, int(x), int(y), &tx, &ty));
  double wx = tx, wy = ty;
  GdkWindow* target = windowAt(gtk_widget_get_window(top), wx, wy);
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
  GdkEvent* event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(g_object_ref(target));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = GDK_BUTTON_PRIMARY;
  event->button.x = wx;
  event->button.y = wy;
  event->button.x_root = originX + tx;
  event->button.y_root = originY + ty;
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

TEST_F(StatusViewTest, NoContentReportsTapsAndOpensTheWebsite) {
  GtkWidget* view = lv::makeView<lv::NoContentView>(player.model(), settings);
  show(view, 1280, 720);
  EXPECT_EQ(labelTexts(view), (std::vector<std::string>{"No Content Available for Playback",
                                                        "Go to our website to publish one or remove restriction."}));

  testing::internal::CaptureStdout();
  press(view, 100, 50);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("Tapped at: x=100.0, y=50.0"), std::string::npos) << console;
  ASSERT_EQ(player.taps.size(), 1u);
  EXPECT_DOUBLE_EQ(player.taps[0].first, 100);
  EXPECT_DOUBLE_EQ(player.taps[0].second, 50);
  EXPECT_EQ(player.launches, 0);

  GtkWidget* link = findNamed(view, "website-link");
  ASSERT_NE(link, nullptr);
  press(link, 5, 5);
  press(link, 6, 5, GDK_BUTTON_RELEASE);
  EXPECT_EQ(player.launches, 1);
  EXPECT_EQ(player.taps.size(), 2u);  // the tap-down on the line is a tap on the screen too
  // a release without a press on the line opens nothing
  press(link, 6, 5, GDK_BUTTON_RELEASE);
  EXPECT_EQ(player.launches, 1);
}

TEST_F(StatusViewTest, HiddenMessagesMakeNoContentPlainBlack) {
  settings.values["hide_no_campaign_messages"] = true;
  GtkWidget* view = lv::makeView<lv::NoContentView>(player.model(), settings);
  show(view, 1280, 720);
  auto focusable = [](GtkWidget* w) { return bool(gtk_widget_get_can_focus(w)); };
  EXPECT_TRUE(labelTexts(view).empty());
  EXPECT_EQ(countWidgets(view, focusable), 0);
  EXPECT_EQ(findNamed(view, "website-link"), nullptr);
  press(view, 100, 50);
  EXPECT_TRUE(player.taps.empty());

  // the CMS turns messages back on: the message is built, with its tap and key handling
  settings.values["hide_no_campaign_messages"] = false;
  settings.notifyListeners();
  settle();
  EXPECT_TRUE(hasText(view, "No Content Available for Playback"));
  EXPECT_EQ(countWidgets(view, focusable), 1);
}

TEST_F(StatusViewTest, EachStateHasItsScreen) {
  struct Case {
    lv::MqttState state;
    const char* title;
  };
  const Case cases[] = {
      {lv::MqttState::initial, "Connecting..."},
      {lv::MqttState::failure, "Connecting..."},
      {lv::MqttState::connectionScreen, "Connecting..."},
      {lv::MqttState::noInternet, "No Internet"},
      {lv::MqttState::downloading, "Downloading..."},
      {lv::MqttState::noContent, "No Content Available for Playback"},
      {lv::MqttState::pairedScreen, "PREPARING YOUR CODE"},
      {lv::MqttState::campaignScreen, "CampaignView"},
      {lv::MqttState::playlistScreen, "PlaylistScreen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lv::mqttStateText(c.state));
    player.state = c.state;
    GtkWidget* screen = lv::screenForState(c.state, player.model());
    show(screen, 1280, 720);
    EXPECT_TRUE(hasText(screen, c.title));
  }
}

}  // namespace
