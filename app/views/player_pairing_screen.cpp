#include "views/player_pairing_screen.hpp"

#include <cmath>

#include "utils/asset_path.hpp"
#include "widgets/configured_player_logo.hpp"
#include "widgets/fitted_image.hpp"
#include "widgets/qr_code_view.hpp"
#include "widgets/screen_paint.hpp"
#include "widgets/text_widget.hpp"

namespace lv {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kSoftText = 0xB4BAC4;
constexpr uint32_t kDimText = 0x8A939E;

// Lengths of the layout box, magnified onto the screen.
struct Magnifier {
  double scale;
  int operator()(double length) const { return static_cast<int>(std::lround(length * scale)); }
  TextStyle text(double size, int weight = 400, uint32_t colour = kWhite, float xalign = 0.5f) const {
    TextStyle s;
    s.size = size * scale;
    s.weight = weight;
    s.colour = colour;
    s.xalign = xalign;
    return s;
  }
};

GtkWidget* vbox(int spacing = 0) { return gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing); }

void pack(GtkWidget* box, GtkWidget* child, int marginTop = 0) {
  if (marginTop) gtk_widget_set_margin_top(child, marginTop);
  gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);
}

GtkWidget* step(const Magnifier& px, const char* number, const std::string& text) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, px(14));
  GtkWidget* badge = styledLabel(number, px.text(14, 700));
  gtk_widget_set_size_request(badge, px(28), px(28));
  gtk_widget_set_valign(badge, GTK_ALIGN_START);
  styleWidget(badge, "background-color: #232931; border-radius: " + std::to_string(px(7)) + "px;");
  gtk_box_pack_start(GTK_BOX(row), badge, FALSE, FALSE, 0);
  GtkWidget* label = styledLabel(text, px.text(16, 400, kSoftText, 0));
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  gtk_widget_set_margin_top(label, px(3));
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  return row;
}

}  // namespace

PlayerPairingScreen::PlayerPairingScreen(std::string code, LinuxConfiguration& settings)
    : code_(std::move(code)), settings_(settings) {
  GtkWidget* screen = blackArea();
  gtk_widget_set_name(screen, "PlayerPairingScreen");
  g_signal_connect(screen, "size-allocate", G_CALLBACK(&PlayerPairingScreen::onSizeAllocate), this);
  adopt(screen);
}

PlayerPairingScreen::~PlayerPairingScreen() {
  if (layOutSource_) g_source_remove(layOutSource_);
}

void PlayerPairingScreen::onSizeAllocate(GtkWidget*, GdkRectangle* area, gpointer self) {
  auto* screen = static_cast<PlayerPairingScreen*>(self);
  if (area->width == screen->laidOutWidth_ && area->height == screen->laidOutHeight_) return;
  // The content is built for the new size after this allocation has finished.
  if (!screen->layOutSource_) screen->layOutSource_ = g_idle_add(&PlayerPairingScreen::onLayOut, self);
}

gboolean PlayerPairingScreen::onLayOut(gpointer self) {
  auto* screen = static_cast<PlayerPairingScreen*>(self);
  screen->layOutSource_ = 0;
  screen->layOut();
  return G_SOURCE_REMOVE;
}

void PlayerPairingScreen::layOut() {
  laidOutWidth_ = gtk_widget_get_allocated_width(widget());
  laidOutHeight_ = gtk_widget_get_allocated_height(widget());
  const PairingLayout l = pairingLayout(laidOutWidth_, laidOutHeight_);
  const Magnifier px{l.scale};

  GtkWidget* content;
  if (l.sideBySide) {
    content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, px(l.columnGap));
    GtkWidget* intro = introduction(l);
    gtk_widget_set_size_request(intro, px(l.introductionWidth), -1);
    gtk_widget_set_valign(intro, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(content), intro, TRUE, TRUE, 0);
    GtkWidget* panel = card(l);
    gtk_widget_set_valign(panel, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(content), panel, FALSE, FALSE, 0);
  } else {
    content = vbox(px(l.columnGap));
    gtk_box_pack_start(GTK_BOX(content), introduction(l), FALSE, FALSE, 0);
    GtkWidget* panel = card(l);
    gtk_widget_set_halign(panel, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(content), panel, FALSE, FALSE, 0);
  }
  gtk_widget_set_size_request(content, px(l.contentWidth), -1);
  gtk_widget_set_halign(content, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(content, TRUE);

  GtkWidget* page = vbox();
  const int margin = px(l.outerMargin);
  gtk_widget_set_margin_start(page, margin);
  gtk_widget_set_margin_end(page, margin);
  gtk_widget_set_margin_top(page, margin);
  gtk_widget_set_margin_bottom(page, margin);
  gtk_box_pack_start(GTK_BOX(page), content, TRUE, TRUE, 0);

  // Content taller than the screen scrolls vertically.
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  styleWidget(viewport, "background-color: #000000;");
  gtk_container_add(GTK_CONTAINER(viewport), page);
  gtk_container_add(GTK_CONTAINER(scroller), viewport);
  replaceChild(GTK_CONTAINER(widget()), scroller);
}

GtkWidget* PlayerPairingScreen::introduction(const PairingLayout& l) const {
  const Magnifier px{l.scale};
  GtkWidget* column = vbox();

  const double scale = l.scale;
  WidgetBuilder builtInLogo = [scale] {
    FitOptions fit{ConfiguredPlayerLogo::boxWidth * scale, ConfiguredPlayerLogo::boxHeight * scale, 0.0f, true};
    GtkWidget* logo = makeView<FittedImage>(loadImageFile(assetPath("assets/images/Logo.png")), fit);
    gtk_widget_set_name(logo, "built-in-logo");
    setAccessible(logo, "Lumenvia", ATK_ROLE_IMAGE);
    return logo;
  };
  GtkWidget* logo = makeView<ConfiguredPlayerLogo>(builtInLogo, l.scale, 0.0f, settings_);
  gtk_widget_set_halign(logo, GTK_ALIGN_START);
  setAccessible(logo, "Lumenvia", ATK_ROLE_IMAGE);
  pack(column, logo);

  pack(column, styledLabel("Let\u2019s connect\nyour screen.", px.text(34, 600, kWhite, 0)), px(l.logoGap));
  pack(column, styledLabel("Pair this player with your Lumenvia account.", px.text(17, 400, kSoftText, 0)), px(12));

  GtkWidget* steps = vbox(px(16));
  pack(steps, step(px, "1", "Open your Lumenvia dashboard."));
  pack(steps, step(px, "2", "Add a player and enter this code,\nor scan the QR code."));
  pack(column, steps, px(l.stepsGap));
  return column;
}

GtkWidget* PlayerPairingScreen::card(const PairingLayout& l) const {
  const Magnifier px{l.scale};
  const bool known = !code_.empty();
  GtkWidget* panel = vbox();
  gtk_widget_set_name(panel, "pairing-card");
  gtk_widget_set_size_request(panel, px(l.cardWidth), -1);
  const int padding = px(l.cardPadding);
  styleWidget(panel, "background-color: #0E1116; border: " + std::to_string(std::max(1, px(1))) +
                         "px solid #2A3038; border-radius: " + std::to_string(px(16)) + "px; padding: " +
                         std::to_string(padding) + "px;");

  TextStyle heading = px.text(12, 600, kDimText);
  heading.letterSpacing = 1.8 * l.scale;
  pack(panel, styledLabel(known ? "SCAN TO PAIR" : "PREPARING YOUR CODE", heading));

  GtkWidget* tile;
  if (known) {
    tile = gtk_event_box_new();
    styleWidget(tile, "background-color: #FFFFFF;");
    GtkWidget* qr = makeView<QrCodeView>(code_, px(l.qrSize));
    gtk_widget_set_name(qr, "pairing-qr");
    gtk_widget_set_halign(qr, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(qr, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(tile), qr);
    setAccessible(tile, "QR code for pairing code " + code_, ATK_ROLE_IMAGE);
  } else {
    tile = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* spinner = gtk_spinner_new();
    gtk_widget_set_name(spinner, "pairing-spinner");
    gtk_widget_set_size_request(spinner, px(36), px(36));
    gtk_widget_set_halign(spinner, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
    styleWidget(spinner, "color: #FFFFFF;");
    gtk_spinner_start(GTK_SPINNER(spinner));
    gtk_box_pack_start(GTK_BOX(tile), spinner, TRUE, TRUE, 0);
  }
  gtk_widget_set_name(tile, known ? "pairing-tile" : "pairing-placeholder");
  gtk_widget_set_size_request(tile, px(l.tileSize), px(l.tileSize));
  gtk_widget_set_halign(tile, GTK_ALIGN_CENTER);
  pack(panel, tile, px(16));

  pack(panel, styledLabel("Or enter this pairing code", px.text(14, 400, kSoftText)), px(20));

  const std::string shown = known ? code_ : "------";
  TextStyle codeStyle = px.text(36, 700);
  codeStyle.monospace = true;
  codeStyle.letterSpacing = 4 * l.scale;
  codeStyle.wrap = false;
  GtkWidget* code = styledLabel(shown, codeStyle);
  codeStyle.size = sizeToFit(code, shown, codeStyle, px(l.cardWidth - 2 * l.cardPadding));
  applyTextStyle(GTK_LABEL(code), codeStyle);
  gtk_widget_set_name(code, "pairing-code");
  setAccessible(code, shown, ATK_ROLE_STATUSBAR);  // announced again whenever it changes
  pack(panel, code, px(6));

  pack(panel, styledLabel(known ? "Waiting for pairing\u2026" : "Connecting to Lumenvia\u2026",
                          px.text(13, 400, kDimText)),
       px(12));
  return panel;
}

}  // namespace lv
