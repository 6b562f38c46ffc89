#include <glib.h>

#include <fstream>

#include "screens/screens_fixture.hpp"
#include "views/player_pairing_screen.hpp"
#include "views/quarnelite_view.hpp"
#include "views/view.hpp"

namespace {

using namespace lvtest;

class PairingScreenTest : public ScreenTest {};

std::string decodeQr(GdkPixbuf* shot, const std::string& dir) {
  const std::string png = dir + "/screen.png";
  EXPECT_TRUE(gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr));
  gchar* out = nullptr;
  gint status = -1;
  const gchar* argv[] = {"zbarimg", "--raw", "-q", png.c_str(), nullptr};
  g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
               &status, nullptr);
  std::string text = out ? out : "";
  g_free(out);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST_F(PairingScreenTest, WithoutACodeShowsThePreparingCard) {
  GtkWidget* screen = lv::makeView<lv::PlayerPairingScreen>("", settings);
  show(screen, 1920, 1080);

  EXPECT_TRUE(hasText(screen, "PREPARING YOUR CODE"));
  EXPECT_TRUE(hasText(screen, "------"));
  EXPECT_TRUE(hasText(screen, "Connecting to Lumenvia\u2026"));
  EXPECT_FALSE(hasText(screen, "SCAN TO PAIR"));
  EXPECT_EQ(findNamed(screen, "pairing-qr"), nullptr);
  ASSERT_NE(findNamed(screen, "pairing-spinner"), nullptr);
  // the spinner's square keeps the card at the size it has with a QR code: (220 + 24) x 1.5
  GtkWidget* placeholder = findNamed(screen, "pairing-placeholder");
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(gtk_widget_get_allocated_width(placeholder), 366);
  EXPECT_EQ(gtk_widget_get_allocated_height(placeholder), 366);
  // the introduction is there too
  EXPECT_TRUE(hasText(screen, "Let\u2019s connect\nyour screen."));
  EXPECT_TRUE(hasText(screen, "Open your Lumenvia dashboard."));
  EXPECT_TRUE(hasText(screen, "Add a player and enter this code,\nor scan the QR code."));
}

TEST_F(PairingScreenTest, TheCodeOnScreenScansBackToTheCode) {
  GtkWidget* screen = lv::makeView<lv::PlayerPairingScreen>("K7Q29X", settings);
  GtkWidget* window = show(screen, 1920, 1080);

  EXPECT_TRUE(hasText(screen, "SCAN TO PAIR"));
  EXPECT_TRUE(hasText(screen, "Waiting for pairing\u2026"));
  GtkWidget* code = findNamed(screen, "pairing-code");
  ASSERT_NE(code, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(code)), "K7Q29X");
  EXPECT_EQ(findNamed(screen, "pairing-spinner"), nullptr);
  GtkWidget* qr = findNamed(screen, "pairing-qr");
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(gtk_widget_get_allocated_width(qr), 330);  // 220 magnified 1.5 times
  GtkWidget* tile = findNamed(screen, "pairing-tile");
  ASSERT_NE(tile, nullptr);
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(tile)), "QR code for pairing code K7Q29X");

  auto shot = snapshot(window);
  ASSERT_TRUE(shot);
  EXPECT_EQ(gdk_pixbuf_get_width(shot.get()), 1920);
  EXPECT_EQ(decodeQr(shot.get(), home->dir()), "K7Q29X");
}

TEST_F(PairingScreenTest, ASmallScreenStillScans) {
  GtkWidget* screen = lv::makeView<lv::PlayerPairingScreen>("LONGER-CODE-0042", settings);
  GtkWidget* window = show(screen, 600, 400);
  GtkWidget* qr = findNamed(screen, "pairing-qr");
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(gtk_widget_get_allocated_width(qr), 156);
  // stacked and taller than the screen: the content scrolls, so scroll the card into view
  GtkWidget* scroller = gtk_bin_get_child(GTK_BIN(screen));
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scroller));
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  EXPECT_GT(gtk_adjustment_get_upper(v), 400);
  int x = 0, y = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(qr, gtk_bin_get_child(GTK_BIN(scroller)), 0, 0, &x, &y));
  gtk_adjustment_set_value(v, y - 100);
  settle(200);
  auto shot = snapshot(window);
  ASSERT_TRUE(shot);
  EXPECT_EQ(decodeQr(shot.get(), home->dir()), "LONGER-CODE-0042");
}

TEST_F(PairingScreenTest, ALongCodeShrinksToTheCardButAShortOneIsNotEnlarged) {
  GtkWidget* shortCode = lv::makeView<lv::PlayerPairingScreen>("AB12", settings);
  show(shortCode, 1024, 600);
  GtkWidget* longCode = lv::makeView<lv::PlayerPairingScreen>("ABCDEFGHIJKLMNOPQRSTUVWX", settings);
  show(longCode, 1024, 600);

  GtkWidget* card = findNamed(longCode, "pairing-card");
  GtkWidget* code = findNamed(longCode, "pairing-code");
  ASSERT_TRUE(card && code);
  int cardWidth = gtk_widget_get_allocated_width(card);
  EXPECT_EQ(cardWidth, 292);
  int codeWidth = 0;
  pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(code)), &codeWidth, nullptr);
  EXPECT_LE(codeWidth, 292 - 2 * 20);

  GtkWidget* small = findNamed(shortCode, "pairing-code");
  PangoFontDescription* font = nullptr;
  PangoAttrIterator* it = pango_attr_list_get_iterator(gtk_label_get_attributes(GTK_LABEL(small)));
  font = pango_font_description_new();
  pango_attr_iterator_get_font(it, font, nullptr, nullptr);
  EXPECT_EQ(pango_font_description_get_size(font), 36 * PANGO_SCALE);
  pango_font_description_free(font);
  pango_attr_iterator_destroy(it);
}

TEST_F(PairingScreenTest, TheModelsCodeReplacesThePreparingCard) {
  player.code = "";
  GtkWidget* view = lv::makeView<lv::QuarneliteView>(player.model(), settings);
  show(view, 1280, 720);
  EXPECT_TRUE(hasText(view, "PREPARING YOUR CODE"));
  GtkWidget* before = findNamed(view, "PlayerPairingScreen");

  // other changes of the model do not build the screen again
  player.progress = 0.5;
  player.notifyListeners();
  EXPECT_EQ(findNamed(view, "PlayerPairingScreen"), before);

  player.code = "ZX81QL";
  player.notifyListeners();
  // The card is built again from the main loop; a busy machine takes its time.
  EXPECT_TRUE(runLoopUntil([&] { return hasText(view, "SCAN TO PAIR"); }, 30000));
  EXPECT_TRUE(hasText(view, "ZX81QL"));
  EXPECT_NE(findNamed(view, "pairing-qr"), nullptr);
  EXPECT_EQ(findNamed(view, "pairing-spinner"), nullptr);
}

TEST_F(PairingScreenTest, ACustomLogoReplacesTheBuiltInOneAndARemovedLogoShowsNone) {
  GtkWidget* screen = lv::makeView<lv::PlayerPairingScreen>("K7Q29X", settings);
  show(screen, 1280, 720);
  EXPECT_NE(findNamed(screen, "built-in-logo"), nullptr);
  EXPECT_EQ(findNamed(screen, "custom-logo"), nullptr);

  setCustomLogo(solidPng(320, 96, 0xFF0000));
  settings.revision = 1;
  settings.notifyListeners();
  EXPECT_TRUE(runLoopUntil([&] { return findNamed(screen, "custom-logo") != nullptr; }, 30000));
  EXPECT_EQ(findNamed(screen, "built-in-logo"), nullptr);
  EXPECT_NE(findNamed(screen, "custom-logo"), nullptr);

  settings.values["logo"] = lv::ordered_json{{"remove", true}};
  settings.revision = 2;
  settings.notifyListeners();
  EXPECT_TRUE(runLoopUntil([&] { return findNamed(screen, "custom-logo") == nullptr; }, 30000));
  EXPECT_EQ(findNamed(screen, "built-in-logo"), nullptr);
  EXPECT_EQ(findNamed(screen, "custom-logo"), nullptr);
}

}  // namespace
