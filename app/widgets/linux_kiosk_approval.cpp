#include "widgets/linux_kiosk_approval.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>

#include "platform/web_editable_focus.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "widgets/screen_paint.hpp"

namespace lv {

namespace {
constexpr int kBaseWidth = 1280;
constexpr int kCardWidth = 760;

gboolean absorb(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

GtkWidget* textLine() {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);  // wrap at the card's width, not the text's
  gtk_widget_set_halign(label, GTK_ALIGN_FILL);
  return label;
}

// Styles the widget with these rules, replacing the rules it had from here (sizes change with
// the screen width).
void setRules(GtkWidget* widget, const std::string& rules) {
  auto* css = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), "lv-kiosk-css"));
  if (!css) {
    css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(widget), "lv-kiosk-css", css, g_object_unref);
  }
  gtk_css_provider_load_from_data(css, rules.c_str(), -1, nullptr);
}

std::string px(double v) { return std::to_string(static_cast<int>(std::lround(v))) + "px"; }

void textStyle(GtkWidget* label, double size, const std::string& colour, bool bold = false) {
  setRules(label, "* { font-size: " + px(size) + "; color: " + colour + ";" + (bold ? " font-weight: bold;" : "") + " }");
}

void setText(GtkWidget* label, const std::string& text) { gtk_label_set_text(GTK_LABEL(label), text.c_str()); }

// A button whose face is either its label or, while its decision is sent, a spinner.
GtkWidget* decisionButton(const char* name, GtkWidget*& label, GtkWidget*& spinner, const char* text) {
  GtkWidget* button = gtk_button_new();
  gtk_widget_set_name(button, name);
  gtk_widget_set_can_focus(button, TRUE);
  GtkWidget* face = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_halign(face, GTK_ALIGN_CENTER);
  label = gtk_label_new(text);
  spinner = gtk_spinner_new();
  gtk_widget_set_no_show_all(spinner, TRUE);
  gtk_box_pack_start(GTK_BOX(face), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(face), spinner, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(button), face);
  return button;
}
}  // namespace

// ---------------------------------------------------------------- overlay

LinuxKioskApprovalOverlay::LinuxKioskApprovalOverlay(KioskCampaignService& runtime) : runtime_(runtime) {
  GtkWidget* box = gtk_overlay_new();
  gtk_widget_set_name(box, "LinuxKioskApprovalOverlay");
  gtk_widget_set_no_show_all(box, TRUE);  // shown only while a prompt is up
  adopt(box);
  promptListener_ = ListenerHandle(runtime_.approvalPrompt, [this] { build(); });
  build();
}

LinuxKioskApprovalOverlay::~LinuxKioskApprovalOverlay() { promptListener_.reset(); }

void LinuxKioskApprovalOverlay::setAllowed(bool allowed) {
  if (allowed == allowed_) return;
  allowed_ = allowed;
  build();
}

void LinuxKioskApprovalOverlay::build() {
  const std::optional<KioskApproval>& wanted = allowed_ ? runtime_.approvalPrompt.value() : std::nullopt;
  if (prompt_ && (!wanted || wanted->requestId != prompt_->approval().requestId)) {
    GtkWidget* gone = prompt_->widget();
    prompt_ = nullptr;
    gtk_widget_destroy(gone);
  }
  if (wanted && prompt_) prompt_->setApproval(*wanted);
  if (wanted && !prompt_) {
    prompt_ = new _ApprovalPrompt(*wanted, runtime_);
    gtk_container_add(GTK_CONTAINER(widget()), prompt_->widget());
    gtk_widget_show(prompt_->widget());
  }
  gtk_widget_set_visible(widget(), prompt_ != nullptr);
}

// ---------------------------------------------------------------- prompt

_ApprovalPrompt::_ApprovalPrompt(KioskApproval approval, KioskCampaignService& runtime)
    : approval_(std::move(approval)), runtime_(runtime) {
  GtkWidget* dim = gtk_event_box_new();
  gtk_widget_set_name(dim, "kiosk-approval");
  gtk_widget_add_events(dim, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_TOUCH_MASK | GDK_KEY_PRESS_MASK);
  // Taps on the dimmed screen go nowhere: neither to the page nor to signage below.
  for (const char* signal : {"button-press-event", "button-release-event", "touch-event"})
    g_signal_connect(dim, signal, G_CALLBACK(absorb), nullptr);
  g_signal_connect(dim, "key-press-event", G_CALLBACK(&_ApprovalPrompt::onKeyPress), this);
  g_signal_connect(dim, "size-allocate", G_CALLBACK(&_ApprovalPrompt::onSizeAllocate), this);
  g_signal_connect(dim, "map", G_CALLBACK(&_ApprovalPrompt::onMap), this);
  styleWidget(dim, "background-color: rgba(0, 0, 0, 0.8);");

  scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller_), TRUE);
  gtk_widget_set_halign(scroller_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(scroller_, GTK_ALIGN_CENTER);
  GtkWidget* cardBox = gtk_event_box_new();
  card_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(cardBox), card_);
  gtk_container_add(GTK_CONTAINER(scroller_), cardBox);
  gtk_container_add(GTK_CONTAINER(dim), scroller_);
  styleWidget(cardBox, "background-color: #ffffff; border-radius: 16px;");

  heading_ = textLine();
  setText(heading_, "New kiosk campaign");
  name_ = textLine();
  schedule_ = textLine();
  replaceHeading_ = textLine();
  setText(replaceHeading_, "It would replace:");
  replaceBox_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  expiry_ = textLine();
  error_ = textLine();
  for (GtkWidget* w : {heading_, name_, schedule_, replaceHeading_, replaceBox_, expiry_, error_})
    gtk_box_pack_start(GTK_BOX(card_), w, FALSE, FALSE, 0);
  for (GtkWidget* w : {replaceHeading_, replaceBox_, expiry_, error_}) gtk_widget_set_no_show_all(w, TRUE);

  buttons_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_set_homogeneous(GTK_BOX(buttons_), TRUE);
  decline_ = decisionButton("kiosk-decline", declineLabel_, declineSpinner_, "Decline");
  approve_ = decisionButton("kiosk-approve", approveLabel_, approveSpinner_, "Approve");
  gtk_box_pack_start(GTK_BOX(buttons_), decline_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(buttons_), approve_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(card_), buttons_, FALSE, FALSE, 0);
  g_signal_connect_swapped(decline_, "clicked", G_CALLBACK(+[](_ApprovalPrompt* self) { self->_answer(false); }), this);
  g_signal_connect_swapped(approve_, "clicked", G_CALLBACK(+[](_ApprovalPrompt* self) { self->_answer(true); }), this);

  gtk_widget_show_all(dim);
  adopt(dim);
  restyle();
  refresh();
  refreshTimer = Clock::instance().periodic(kRefreshPeriod, [this] { refresh(); });
}

_ApprovalPrompt::~_ApprovalPrompt() {
  *alive_ = false;
  if (refreshTimer) refreshTimer->cancel();
  refreshTimer.reset();
  if (restyleIdle_) g_source_remove(restyleIdle_);
  // The keyboard goes back to where it was before the prompt came up.
  if (previousFocus_) {
    g_object_remove_weak_pointer(G_OBJECT(previousFocus_), reinterpret_cast<gpointer*>(&previousFocus_));
    if (gtk_widget_get_realized(previousFocus_) && !gtk_widget_in_destruction(previousFocus_))
      gtk_widget_grab_focus(previousFocus_);
  }
}

void _ApprovalPrompt::setApproval(KioskApproval approval) {
  if (approval == approval_) return;
  approval_ = std::move(approval);
  refresh();
}

double _ApprovalPrompt::scaleFor(int width) { return std::clamp(width / double(kBaseWidth), 0.9, 2.2); }

std::vector<std::string> _ApprovalPrompt::lines() const {
  std::vector<std::string> out;
  auto add = [&](GtkWidget* label) {
    if (gtk_widget_get_visible(label)) out.push_back(gtk_label_get_text(GTK_LABEL(label)));
  };
  add(heading_);
  add(name_);
  add(schedule_);
  add(replaceHeading_);
  if (gtk_widget_get_visible(replaceBox_)) {
    GList* rows = gtk_container_get_children(GTK_CONTAINER(replaceBox_));
    for (GList* l = rows; l; l = l->next) add(GTK_WIDGET(l->data));
    g_list_free(rows);
  }
  add(expiry_);
  add(error_);
  return out;
}

void _ApprovalPrompt::refresh() {
  setText(name_, approval_.name);
  setText(schedule_, approval_.schedule.describe());
  const bool replaces = !approval_.replaces.empty();
  gtk_widget_set_visible(replaceHeading_, replaces);
  gtk_widget_set_visible(replaceBox_, replaces);
  GList* old = gtk_container_get_children(GTK_CONTAINER(replaceBox_));
  for (GList* l = old; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(old);
  for (const auto& r : approval_.replaces) {
    GtkWidget* row = textLine();
    setText(row, r.name + " \u00b7 " + r.schedule.describe());
    textStyle(row, 18 * scale_, "#333333");
    gtk_box_pack_start(GTK_BOX(replaceBox_), row, FALSE, FALSE, 0);
    gtk_widget_show(row);
  }
  auto expiry = approval_.expiresIn(Clock::instance().now());
  setText(expiry_, expiry.value_or(""));
  gtk_widget_set_visible(expiry_, expiry.has_value());
  setText(error_, errorText_.value_or(""));
  gtk_widget_set_visible(error_, errorText_.has_value());

  const bool busy = sending_.has_value();
  auto face = [&](GtkWidget* label, GtkWidget* spinner, bool pressed) {
    gtk_widget_set_visible(label, !pressed);
    gtk_widget_set_visible(spinner, pressed);
    if (pressed)
      gtk_spinner_start(GTK_SPINNER(spinner));
    else
      gtk_spinner_stop(GTK_SPINNER(spinner));
  };
  face(declineLabel_, declineSpinner_, sending_ == Decision::decline);
  face(approveLabel_, approveSpinner_, sending_ == Decision::approve);
  gtk_widget_set_sensitive(decline_, !busy);
  gtk_widget_set_sensitive(approve_, !busy);
}

void _ApprovalPrompt::restyle() {
  const double s = scale_;
  const std::string accent = kAccentColour;
  const int pad = static_cast<int>(std::lround(32 * s));
  textStyle(heading_, 16 * s, accent, true);
  textStyle(name_, 34 * s, "#111111", true);
  textStyle(schedule_, 22 * s, "#333333");
  textStyle(replaceHeading_, 18 * s, "#111111", true);
  GList* rows = gtk_container_get_children(GTK_CONTAINER(replaceBox_));
  for (GList* l = rows; l; l = l->next) textStyle(GTK_WIDGET(l->data), 18 * s, "#333333");
  g_list_free(rows);
  textStyle(expiry_, 15 * s, "#555555");
  textStyle(error_, 17 * s, "#c62828");
  for (GtkWidget* w : {name_, schedule_, replaceHeading_, expiry_, error_}) gtk_widget_set_margin_top(w, pad / 3);
  gtk_widget_set_margin_top(buttons_, pad);
  gtk_box_set_spacing(GTK_BOX(buttons_), pad / 2);
  gtk_container_set_border_width(GTK_CONTAINER(card_), static_cast<guint>(pad));
  const std::string labelSize = "font-size: " + px(22 * s) + ";";
  setRules(decline_, "button { background-image: none; background-color: #ffffff; border: 2px solid " + accent +
                                 "; border-radius: " + px(10 * s) + "; color: " + accent + "; box-shadow: none; }" +
                                 "button:disabled { opacity: 0.6; }");
  setRules(approve_, "button { background-image: none; background-color: " + accent + "; border: 2px solid " +
                                 accent + "; border-radius: " + px(10 * s) + "; color: #ffffff; box-shadow: none; }" +
                                 "button:disabled { opacity: 0.6; }");
  for (GtkWidget* label : {declineLabel_, approveLabel_}) setRules(label, "* { " + labelSize + " }");
  for (GtkWidget* b : {decline_, approve_}) gtk_widget_set_size_request(b, -1, static_cast<int>(std::lround(64 * s)));
  for (GtkWidget* spinner : {declineSpinner_, approveSpinner_}) {
    const int side = static_cast<int>(std::lround(28 * s));
    gtk_widget_set_size_request(spinner, side, side);
  }
  // The card: at most 760 x s wide (less on a narrow screen), scrolling when it is too tall.
  const int margin = static_cast<int>(std::lround(24 * s));
  const int available = width_ > 0 ? width_ - 2 * margin : static_cast<int>(kCardWidth * s);
  gtk_widget_set_size_request(scroller_, std::max(1, std::min(static_cast<int>(kCardWidth * s), available)), -1);
  if (height_ > 0)
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller_), std::max(1, height_ - 2 * margin));
}

void _ApprovalPrompt::onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<_ApprovalPrompt*>(data);
  if (allocation->width == self->width_ && allocation->height == self->height_) return;
  self->width_ = allocation->width;
  self->height_ = allocation->height;
  self->scale_ = scaleFor(allocation->width);
  // Not while the prompt is being allocated: sizes change after it.
  if (!self->restyleIdle_)
    self->restyleIdle_ = g_idle_add(
        [](gpointer p) -> gboolean {
          auto* prompt = static_cast<_ApprovalPrompt*>(p);
          prompt->restyleIdle_ = 0;
          prompt->restyle();
          return G_SOURCE_REMOVE;
        },
        self);
}

void _ApprovalPrompt::onMap(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<_ApprovalPrompt*>(data);
  if (self->focused_) return;  // "Approve" takes the focus when the prompt comes up, once
  // Someone typing into a page keeps the keyboard; the prompt still answers the pointer.
  if (editableWebContentFocused()) return;
  self->focused_ = true;
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
  if (focus && !gtk_widget_is_ancestor(focus, widget)) {
    self->previousFocus_ = focus;
    g_object_add_weak_pointer(G_OBJECT(focus), reinterpret_cast<gpointer*>(&self->previousFocus_));
  }
  gtk_widget_grab_focus(self->approve_);
}

gboolean _ApprovalPrompt::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<_ApprovalPrompt*>(data);
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  gtk_widget_grab_focus(self->decline_);  // moves the focus only; declining takes a press
  return TRUE;
}

void _ApprovalPrompt::_answer(bool approve) {
  if (sending_) return;
  sending_ = approve ? Decision::approve : Decision::decline;
  errorText_.reset();
  refresh();
  spawn(_send(alive_, this, approve), "_ApprovalPrompt::_answer");
}

Task<void> _ApprovalPrompt::_send(std::shared_ptr<bool> alive, _ApprovalPrompt* self, bool approve) {
  const KioskApproval approval = self->approval_;
  KioskApprovalSend result = co_await self->runtime_.decideApproval(approval, approve);
  if (!*alive) co_return;  // the prompt went (the decision counted, or another request came)
  self->sending_.reset();
  self->errorText_ = result == KioskApprovalSend::failed ? std::optional<std::string>(kSendFailedText) : std::nullopt;
  self->refresh();
  GtkWidget* pressed = approve ? self->approve_ : self->decline_;
  if (!gtk_widget_has_focus(self->approve_) && !gtk_widget_has_focus(self->decline_)) gtk_widget_grab_focus(pressed);
}

}  // namespace lv
