#include "views/setup_hotspot_view.hpp"

#include <langinfo.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/text.hpp"
#include "platform/hardware_keyboard.hpp"
#include "widgets/qr_code_view.hpp"
#include "widgets/screen_paint.hpp"
#include "widgets/text_widget.hpp"

namespace lv {

namespace {

constexpr uint32_t kHotspotWhite = 0xFFFFFF;
constexpr uint32_t kHotspotSoftText = 0xB4BAC4;
constexpr uint32_t kAccent = 0x3D8BFD;
constexpr uint32_t kFailure = 0xFF5A5A;
constexpr int kCardExtra = 80;   // a card is this much wider than its QR code
constexpr int kBlurFactor = 10;  // the hidden details are drawn this many times smaller, then enlarged

TextStyle style(double size, int weight = 400, uint32_t colour = kHotspotWhite) {
  TextStyle s;
  s.size = size;
  s.weight = weight;
  s.colour = colour;
  return s;
}

std::string markupEscape(const std::string& text) {
  gchar* escaped = g_markup_escape_text(sanitizeUtf8(text).c_str(), -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// "<label>  <value>", the value in a monospaced font.
GtkWidget* line(const std::string& label, const std::string& value, const char* name) {
  GtkWidget* l = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(l), ("<span foreground=\"#B4BAC4\">" + markupEscape(label) +
                                      "</span>  <span font_family=\"monospace\" foreground=\"#FFFFFF\">" +
                                      markupEscape(value) + "</span>")
                                         .c_str());
  gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(l), FALSE);
  gtk_widget_set_name(l, name);
  styleWidget(l, "font-size: 17px;");
  return l;
}

void packHotspot(GtkWidget* box, GtkWidget* child, int marginTop = 0) {
  if (marginTop) gtk_widget_set_margin_top(child, marginTop);
  gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);
}

// Draws the child small and enlarges the picture again: a blur that keeps nothing legible.
gboolean drawBlurred(GtkWidget* wrapper, cairo_t* cr, gpointer) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(wrapper));
  if (!child) return TRUE;
  const int width = gtk_widget_get_allocated_width(wrapper);
  const int height = gtk_widget_get_allocated_height(wrapper);
  const int smallWidth = std::max(1, width / kBlurFactor);
  const int smallHeight = std::max(1, height / kBlurFactor);
  cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, smallWidth, smallHeight);
  cairo_t* smallCr = cairo_create(small);
  cairo_scale(smallCr, 1.0 / kBlurFactor, 1.0 / kBlurFactor);
  GtkAllocation wrapperArea, childArea;
  gtk_widget_get_allocation(wrapper, &wrapperArea);
  gtk_widget_get_allocation(child, &childArea);
  cairo_translate(smallCr, childArea.x - wrapperArea.x, childArea.y - wrapperArea.y);
  gtk_widget_draw(child, smallCr);
  cairo_destroy(smallCr);
  cairo_save(cr);
  cairo_scale(cr, static_cast<double>(width) / smallWidth, static_cast<double>(height) / smallHeight);
  cairo_set_source_surface(cr, small, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(small);
  return TRUE;  // the child itself is not drawn sharp
}

gboolean drawVeil(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_paint(cr);
  return TRUE;
}

// A Wi-Fi symbol with a stroke through it.
gboolean drawWifiOff(GtkWidget* area, cairo_t* cr, gpointer) {
  const double w = gtk_widget_get_allocated_width(area);
  const double h = gtk_widget_get_allocated_height(area);
  const double s = std::min(w, h);
  const double cx = w / 2, cy = h / 2 + s * 0.28;
  cairo_set_source_rgb(cr, ((kAccent >> 16) & 0xFF) / 255.0, ((kAccent >> 8) & 0xFF) / 255.0, (kAccent & 0xFF) / 255.0);
  cairo_set_line_width(cr, s * 0.08);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (double r : {0.62, 0.42, 0.22}) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, s * r, M_PI * 1.25, M_PI * 1.75);
    cairo_stroke(cr);
  }
  cairo_arc(cr, cx, cy, s * 0.06, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_move_to(cr, w / 2 - s * 0.42, h / 2 - s * 0.42);
  cairo_line_to(cr, w / 2 + s * 0.42, h / 2 + s * 0.42);
  cairo_stroke(cr);
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------- rules

int SetupHotspotView::qrSide(int availableHeight) {
  return std::clamp(static_cast<int>(std::floor(availableHeight * 0.32)), 140, 260);
}

std::string SetupHotspotView::delayText(std::chrono::seconds delay) {
  const long long s = delay.count();
  if (s > 0 && s % 60 == 0) return std::to_string(s / 60) + (s == 60 ? " minute" : " minutes");
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

std::string SetupHotspotView::closingTime(int64_t expiresSeconds) {
  const std::time_t t = static_cast<std::time_t>(expiresSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  // The locale's own time of day, without its seconds: a 12-hour clock where it uses one.
  const std::string format = nl_langinfo(T_FMT);
  const bool twelveHours = contains(format, "%p") || contains(format, "%r") || contains(format, "%I") ||
                           contains(format, "%l");
  char text[64] = {0};
  std::strftime(text, sizeof text, twelveHours ? "%I:%M %p" : "%H:%M", &local);
  return text;
}

SetupHotspotInfo SetupHotspotView::placeholder(const SetupHotspotInfo& real) {
  SetupHotspotInfo dummy;
  dummy.ssid = "Lumenvia-Setup";
  dummy.password.clear();
  for (int i = 0; i < 12; ++i) dummy.password += "\u2022";
  dummy.address = "0.0.0.0";
  dummy.port = 80;
  dummy.expires = real.expires;
  return dummy;
}

// ---------------------------------------------------------------- life

SetupHotspotView::SetupHotspotView(LinuxSetupHotspot& service, std::chrono::seconds hideDelay)
    : service_(service), hideDelay_(hideDelay) {
  GtkWidget* screen = blackArea();
  gtk_widget_set_name(screen, "SetupHotspotView");
  gtk_widget_add_events(screen, GDK_BUTTON_PRESS_MASK | GDK_TOUCH_MASK);
  g_signal_connect(screen, "button-press-event", G_CALLBACK(&SetupHotspotView::onPress), this);
  g_signal_connect(screen, "touch-event", G_CALLBACK(&SetupHotspotView::onPress), this);
  g_signal_connect(screen, "size-allocate", G_CALLBACK(&SetupHotspotView::onSizeAllocate), this);
  adopt(screen);
  // The key is never consumed here: every other keyboard handler still sees it.
  keyHandler_ = HardwareKeyboard::addHandler([this](const GdkEventKey& event) { return onKey(event); });
  listener_ = ListenerHandle(service_, [this] { build(); });
  build();
}

SetupHotspotView::~SetupHotspotView() {
  HardwareKeyboard::removeHandler(keyHandler_);
  hideTimer_.reset();
  listener_.reset();
  if (layOutSource_) g_source_remove(layOutSource_);
}

bool SetupHotspotView::onKey(const GdkEventKey& event) {
  if (event.type == GDK_KEY_PRESS) reveal();
  return false;
}

gboolean SetupHotspotView::onPress(GtkWidget*, GdkEvent* event, gpointer self) {
  const GdkEventType type = event->type;
  if (type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN) static_cast<SetupHotspotView*>(self)->reveal();
  return FALSE;  // the press goes on to the layers around the screen
}

void SetupHotspotView::reveal() {
  if (!gtk_widget_get_mapped(widget())) return;
  hideTimer_ = Clock::instance().oneShot(hideDelay_, [this] { hide(); });
  if (!revealed_) {
    revealed_ = true;
    build();
  }
}

void SetupHotspotView::hide() {
  hideTimer_.reset();
  if (!revealed_) return;
  revealed_ = false;
  build();
}

void SetupHotspotView::onSizeAllocate(GtkWidget*, GdkRectangle* area, gpointer self) {
  auto* view = static_cast<SetupHotspotView*>(self);
  if (area->height == view->builtHeight_) return;
  // The QR codes follow the height; the screen is built again once this allocation is done.
  if (!view->layOutSource_) view->layOutSource_ = g_idle_add(&SetupHotspotView::onLayOut, self);
}

gboolean SetupHotspotView::onLayOut(gpointer self) {
  auto* view = static_cast<SetupHotspotView*>(self);
  view->layOutSource_ = 0;
  view->build();
  return G_SOURCE_REMOVE;
}

// ---------------------------------------------------------------- drawing

void SetupHotspotView::build() {
  builtHeight_ = gtk_widget_get_allocated_height(widget());
  if (!service_.hotspot) {
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(widget()))) gtk_widget_destroy(old);
    return;
  }
  const int height = std::max(builtHeight_, 1);
  const SetupHotspotInfo shown = revealed_ ? *service_.hotspot : placeholder(*service_.hotspot);
  GtkWidget* area = details(shown, qrSide(height));

  GtkWidget* content;
  if (revealed_) {
    content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(content), area, TRUE, TRUE, 0);
    GtkWidget* hint = styledLabel("Details hide again after " + delayText(hideDelay_) + " without a touch or key press.",
                                  style(15, 400, kHotspotSoftText));
    gtk_widget_set_name(hint, "setup-hide-hint");
    gtk_widget_set_margin_bottom(hint, 18);
    gtk_box_pack_start(GTK_BOX(content), hint, FALSE, FALSE, 0);
  } else {
    content = gtk_overlay_new();
    GtkWidget* blurred = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(blurred), GTK_SHADOW_NONE);
    gtk_widget_set_name(blurred, "setup-blurred");
    gtk_container_add(GTK_CONTAINER(blurred), area);
    g_signal_connect(blurred, "draw", G_CALLBACK(drawBlurred), nullptr);
    // Screen readers skip the blurred copy: it holds nothing but dummy details.
    AtkObject* accessible = gtk_widget_get_accessible(blurred);
    if (accessible) atk_object_set_role(accessible, ATK_ROLE_REDUNDANT_OBJECT);
    gtk_container_add(GTK_CONTAINER(content), blurred);
    GtkWidget* veil = gtk_drawing_area_new();
    g_signal_connect(veil, "draw", G_CALLBACK(drawVeil), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(content), veil);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(content), veil, TRUE);
    GtkWidget* card = prompt();
    gtk_overlay_add_overlay(GTK_OVERLAY(content), card);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(content), card, TRUE);
  }
  replaceChild(GTK_CONTAINER(widget()), content);
  gtk_widget_show_all(content);
}

GtkWidget* SetupHotspotView::card(const std::string& title, const std::string& qrText, const std::string& qrName,
                                  const std::string& spoken, int side, GtkWidget* lines) const {
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(panel, side + kCardExtra, -1);
  styleWidget(panel, "background-color: #0E1116; border: 1px solid #2A3038; border-radius: 16px; padding: 20px;");
  GtkWidget* heading = styledLabel(title, style(17, 600));
  packHotspot(panel, heading);

  GtkWidget* tile = gtk_event_box_new();
  styleWidget(tile, "background-color: #FFFFFF;");
  GtkWidget* qr = makeView<QrCodeView>(qrText, side);
  gtk_widget_set_name(qr, qrName.c_str());
  gtk_container_add(GTK_CONTAINER(tile), qr);
  // A white border around the code is the quiet zone that scanners need.
  const int quiet = std::max(8, side / 16);
  gtk_widget_set_margin_start(qr, quiet);
  gtk_widget_set_margin_end(qr, quiet);
  gtk_widget_set_margin_top(qr, quiet);
  gtk_widget_set_margin_bottom(qr, quiet);
  gtk_widget_set_halign(tile, GTK_ALIGN_CENTER);
  setAccessible(tile, spoken, ATK_ROLE_IMAGE);
  packHotspot(panel, tile, 16);
  packHotspot(panel, lines, 14);
  return panel;
}

GtkWidget* SetupHotspotView::details(const SetupHotspotInfo& shown, int side) const {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(column, 24);
  gtk_widget_set_margin_bottom(column, 24);
  gtk_widget_set_margin_start(column, 24);
  gtk_widget_set_margin_end(column, 24);
  packHotspot(column, styledLabel("Connect this screen to Wi-Fi", style(34, 600)));
  packHotspot(column, styledLabel("No network found. Use a phone to set up Wi-Fi.", style(19, 400, kHotspotSoftText)), 10);

  GtkWidget* joinLines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  packHotspot(joinLines, line("Network", shown.ssid, "setup-network"));
  packHotspot(joinLines, line("Password", shown.isOpen() ? "none (open network)" : shown.password, "setup-password"));
  GtkWidget* pageLines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  packHotspot(pageLines, line("Or open", shown.url(), "setup-address"));

  // Side by side where they fit, else one under the other.
  GtkWidget* cards = gtk_flow_box_new();
  gtk_widget_set_name(cards, "setup-cards");
  gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(cards), GTK_SELECTION_NONE);
  gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(cards), 2);
  gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(cards), 24);
  gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(cards), 24);
  gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(cards), TRUE);
  gtk_widget_set_halign(cards, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(cards),
                    card("1. Scan to join the setup Wi-Fi", shown.joinCode(), "setup-join-qr",
                         "QR code to join Wi-Fi network " + shown.ssid, side, joinLines));
  gtk_container_add(GTK_CONTAINER(cards), card("2. Scan to open the setup page", shown.url(), "setup-page-qr",
                                                "QR code for the setup page " + shown.url(), side, pageLines));
  packHotspot(column, cards, 28);

  if (!service_.detail.empty()) {
    const bool failed = service_.phase == "failed";
    GtkWidget* status = styledLabel(service_.detail + (failed ? " Try again from the setup page." : ""),
                                    style(18, 600, failed ? kFailure : kAccent));
    gtk_widget_set_name(status, "setup-detail");
    packHotspot(column, status, 22);
  }
  // Without a known expiry there is no closing time to tell.
  if (shown.hasExpiry()) {
    GtkWidget* closing =
        styledLabel("This setup network closes at " + closingTime(shown.expires) + ".", style(16, 400, kHotspotSoftText));
    gtk_widget_set_name(closing, "setup-closing");
    packHotspot(column, closing, 18);
  }

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  styleWidget(viewport, "background-color: #000000;");
  gtk_container_add(GTK_CONTAINER(viewport), column);
  gtk_container_add(GTK_CONTAINER(scroller), viewport);
  gtk_widget_set_vexpand(scroller, TRUE);
  return scroller;
}

GtkWidget* SetupHotspotView::prompt() const {
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(panel, "setup-prompt");
  gtk_widget_set_halign(panel, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(panel, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(panel, 520, -1);
  styleWidget(panel, "background-color: #0E1116; border: 1px solid #2A3038; border-radius: 20px; padding: 36px;");
  GtkWidget* symbol = gtk_drawing_area_new();
  gtk_widget_set_size_request(symbol, 72, 72);
  gtk_widget_set_halign(symbol, GTK_ALIGN_CENTER);
  g_signal_connect(symbol, "draw", G_CALLBACK(drawWifiOff), nullptr);
  packHotspot(panel, symbol);
  packHotspot(panel, styledLabel("This screen needs Wi-Fi setup", style(26, 600)), 18);
  packHotspot(panel, styledLabel("Tap the screen or press any key to show the setup details.", style(18, 400, kHotspotSoftText)), 10);
  return panel;
}

}  // namespace lv
