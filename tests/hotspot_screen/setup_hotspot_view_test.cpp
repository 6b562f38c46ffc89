// The setup hotspot screen on a real GTK window: hidden details until a touch or key press,
// QR codes that a phone (here zbarimg) reads back, the hide timer in virtual time, and the
// root screen putting it in place of the state's screen.
#include <glib.h>

#include "platform/hardware_keyboard.hpp"
#include "screens/screens_fixture.hpp"
#include "services/linux_setup_hotspot.hpp"
#include "support/temp_home.hpp"
#include "rules/tz_guard.hpp"
#include "views/root_screens.hpp"
#include "views/setup_hotspot_view.hpp"

namespace {

using lv::LinuxSetupHotspot;
using lv::SetupHotspotView;
using namespace lvtest;
using namespace std::chrono_literals;

// Every line zbarimg reads from the picture.
std::vector<std::string> decodeAll(GdkPixbuf* shot, const std::string& dir) {
  const std::string png = dir + "/hotspot-screen.png";
  EXPECT_TRUE(gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr));
  gchar* out = nullptr;
  gint status = -1;
  const gchar* argv[] = {"zbarimg", "--raw", "-q", png.c_str(), nullptr};
  g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
               &status, nullptr);
  std::vector<std::string> lines;
  std::string text = out ? out : "";
  g_free(out);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

uint32_t foregroundOf(GtkWidget* label) {
  PangoAttrList* list = gtk_label_get_attributes(GTK_LABEL(label));
  if (!list) return 0;
  PangoAttrIterator* it = pango_attr_list_get_iterator(list);
  uint32_t colour = 0;
  if (auto* attr = reinterpret_cast<PangoAttrColor*>(pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND)))
    colour = (uint32_t(attr->color.red >> 8) << 16) | (uint32_t(attr->color.green >> 8) << 8) | (attr->color.blue >> 8);
  pango_attr_iterator_destroy(it);
  return colour;
}

GdkEventKey keyPress(guint keyval) {
  GdkEventKey event{};
  event.type = GDK_KEY_PRESS;
  event.keyval = keyval;
  return event;
}

void press(GtkWidget* widget) {
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.button = 1;
  event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  gboolean handled = FALSE;
  g_signal_emit_by_name(widget, "button-press-event", event, &handled);
  gdk_event_free(event);
}

bool anyTextContains(GtkWidget* root, const std::string& part) {
  for (const auto& t : labelTexts(root))
    if (t.find(part) != std::string::npos) return true;
  return false;
}

class SetupHotspotViewTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped()) return;
    time = std::make_unique<VirtualTime>();
    LinuxSetupHotspot::resetForTests();
    info.ssid = "Lumenvia-AB12";
    info.password = "Pw3xYz9KmnQr";
    info.address = "10.42.0.1";
    info.port = 8080;
    info.expires = 1'800'000'900;
  }
  void TearDown() override {
    ScreenTest::TearDown();
    LinuxSetupHotspot::resetForTests();
    time.reset();
  }
  LinuxSetupHotspot& service() { return LinuxSetupHotspot::instance(); }
  void open() {
    service().hotspot = info;
    service().notifyListeners();
  }
  GtkWidget* showScreen(int width = 1920, int height = 1080) {
    open();
    GtkWidget* screen = lv::makeView<SetupHotspotView>(service(), 60s);
    window = show(screen, width, height);
    settle(200);
    return screen;
  }
  GtkWidget* window = nullptr;
  lv::SetupHotspotInfo info;
  std::unique_ptr<VirtualTime> time;
};

TEST_F(SetupHotspotViewTest, BeforeAnyInputTheAccessPointsDetailsAreNowhere) {
  GtkWidget* screen = showScreen();
  for (const std::string& secret : {info.password, info.ssid, info.address})
    EXPECT_FALSE(anyTextContains(screen, secret)) << secret;
  EXPECT_TRUE(hasText(screen, "Network  Lumenvia-Setup"));
  EXPECT_TRUE(hasText(screen, "Password  \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"));
  EXPECT_TRUE(hasText(screen, "Or open  http://0.0.0.0:80/"));
  EXPECT_TRUE(hasText(screen, "This screen needs Wi-Fi setup"));
  EXPECT_TRUE(hasText(screen, "Tap the screen or press any key to show the setup details."));
  ASSERT_NE(findNamed(screen, "setup-blurred"), nullptr);
  EXPECT_EQ(findNamed(screen, "setup-hide-hint"), nullptr);
  // The blurred codes cannot be read.
  auto shot = snapshot(window);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(decodeAll(shot.get(), home->dir()).empty());
}

TEST_F(SetupHotspotViewTest, AKeyRevealsCodesThatScanToTheJoinTextAndThePage) {
  GtkWidget* screen = showScreen();
  bool seenAfter = false;
  const int other = lv::HardwareKeyboard::addHandler([&](const GdkEventKey&) {
    seenAfter = true;
    return false;
  });
  EXPECT_FALSE(lv::HardwareKeyboard::dispatch(keyPress(GDK_KEY_a)));
  lv::HardwareKeyboard::removeHandler(other);
  EXPECT_TRUE(seenAfter);  // the maintenance shortcut and the rest still see the key
  settle(300);

  EXPECT_TRUE(hasText(screen, "Network  Lumenvia-AB12"));
  EXPECT_TRUE(hasText(screen, "Password  Pw3xYz9KmnQr"));
  EXPECT_TRUE(hasText(screen, "Or open  http://10.42.0.1:8080/"));
  EXPECT_TRUE(hasText(screen, "1. Scan to join the setup Wi-Fi"));
  EXPECT_TRUE(hasText(screen, "2. Scan to open the setup page"));
  EXPECT_TRUE(hasText(screen, "Details hide again after 1 minute without a touch or key press."));
  EXPECT_EQ(findNamed(screen, "setup-blurred"), nullptr);
  GtkWidget* joinQr = findNamed(screen, "setup-join-qr");
  ASSERT_NE(joinQr, nullptr);
  EXPECT_EQ(gtk_widget_get_allocated_width(joinQr), 260);  // 32 % of 1080 is more than 260
  GtkWidget* tile = gtk_widget_get_parent(joinQr);
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(tile)), "QR code to join Wi-Fi network Lumenvia-AB12");
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(gtk_widget_get_parent(findNamed(screen, "setup-page-qr")))),
               "QR code for the setup page http://10.42.0.1:8080/");

  auto shot = snapshot(window);
  ASSERT_TRUE(shot);
  auto codes = decodeAll(shot.get(), home->dir());
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"WIFI:T:WPA;S:Lumenvia-AB12;P:Pw3xYz9KmnQr;;", "http://10.42.0.1:8080/"}));
}

// An open access point (the network helper named an empty password) is shown as open, and its
// code joins without a password.
TEST_F(SetupHotspotViewTest, AnOpenAccessPointIsShownAsOpenAndItsCodeJoinsWithoutAPassword) {
  info.password.clear();
  GtkWidget* screen = showScreen();
  EXPECT_FALSE(lv::HardwareKeyboard::dispatch(keyPress(GDK_KEY_a)));
  settle(300);
  EXPECT_TRUE(hasText(screen, "Network  Lumenvia-AB12"));
  EXPECT_TRUE(hasText(screen, "Password  none (open network)"));
  auto shot = snapshot(window);
  ASSERT_TRUE(shot);
  auto codes = decodeAll(shot.get(), home->dir());
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"WIFI:T:nopass;S:Lumenvia-AB12;;", "http://10.42.0.1:8080/"}));
}

TEST_F(SetupHotspotViewTest, EveryTouchKeepsTheDetailsUpForAnotherMinute) {
  GtkWidget* screen = showScreen();
  press(screen);
  settle(50);
  ASSERT_TRUE(hasText(screen, "Password  Pw3xYz9KmnQr"));
  time->advance(50s);
  press(screen);
  time->advance(59s);
  settle(50);
  EXPECT_TRUE(hasText(screen, "Password  Pw3xYz9KmnQr"));
  time->advance(1s);
  settle(50);
  EXPECT_FALSE(anyTextContains(screen, "Pw3xYz9KmnQr"));
  EXPECT_TRUE(hasText(screen, "This screen needs Wi-Fi setup"));
}

TEST_F(SetupHotspotViewTest, QrCodesFollowTheScreenHeightWithinBounds) {
  EXPECT_EQ(SetupHotspotView::qrSide(1080), 260);
  EXPECT_EQ(SetupHotspotView::qrSide(600), 192);
  EXPECT_EQ(SetupHotspotView::qrSide(400), 140);
  GtkWidget* screen = showScreen(800, 400);
  lv::HardwareKeyboard::dispatch(keyPress(GDK_KEY_Return));
  settle(300);
  GtkWidget* qr = findNamed(screen, "setup-page-qr");
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(gtk_widget_get_allocated_width(qr), 140);
}

TEST_F(SetupHotspotViewTest, TheStatusLineFollowsTheSetupPhase) {
  TzGuard utc("UTC0");
  GtkWidget* screen = showScreen();
  EXPECT_TRUE(hasText(screen, "This setup network closes at 08:15."));  // 1800000900 is 08:15 UTC
  service().phase = "connecting";
  service().detail = "Connecting to \"Venue\"\u2026";
  service().notifyListeners();
  settle(50);
  GtkWidget* status = findNamed(screen, "setup-detail");
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(status)), "Connecting to \"Venue\"\u2026");
  EXPECT_EQ(foregroundOf(status), 0x3D8BFDu);
  service().phase = "failed";
  service().detail = "Secrets were required";
  service().notifyListeners();
  settle(50);
  status = findNamed(screen, "setup-detail");
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(status)), "Secrets were required Try again from the setup page.");
  EXPECT_EQ(foregroundOf(status), 0xFF5A5Au);
}

TEST_F(SetupHotspotViewTest, WithoutAnExpiryNoClosingTimeIsShown) {
  info.expires = 0;
  GtkWidget* screen = showScreen();
  EXPECT_FALSE(anyTextContains(screen, "This setup network closes at"));
  EXPECT_FALSE(anyTextContains(screen, "1970"));
}

TEST_F(SetupHotspotViewTest, TheRootPutsTheSetupScreenInPlaceOfTheStatesScreen) {
  open();
  GtkWidget* screen = lv::setupHotspotScreen(service(), 60);
  ASSERT_NE(screen, nullptr);
  EXPECT_STREQ(gtk_widget_get_name(screen), "SetupHotspotView");
  show(screen, 1280, 720);
  // The access point closes: the screen shows nothing of it any more.
  service().hotspot.reset();
  service().notifyListeners();
  settle(50);
  EXPECT_TRUE(labelTexts(screen).empty());
}

}  // namespace
