#include "widgets/linux_web_view.hpp"

#include "platform/content_shown.hpp"
#include "widgets/screen_paint.hpp"

namespace lv {

namespace {
constexpr const char* kLinuxWebViewKey = "lv-linux-web-view";

GtkWidget* spinnerNew() {
  GtkWidget* spinner = gtk_spinner_new();
  gtk_widget_set_size_request(spinner, 48, 48);
  gtk_widget_set_halign(spinner, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
  gtk_spinner_start(GTK_SPINNER(spinner));
  return spinner;
}

GtkWidget* noticeNew() {
  GtkWidget* label = gtk_label_new(nullptr);
  gchar* markup = g_markup_printf_escaped("<span size=\"%d\" foreground=\"white\">%s</span>", 12 * PANGO_SCALE,
                                          LinuxWebView::kNoticeText);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), label);
  styleWidget(box, "background-color: rgba(0, 0, 0, 0.85); padding: 8px;");
  gtk_widget_set_margin_start(label, 8);
  gtk_widget_set_margin_end(label, 8);
  gtk_widget_set_margin_top(label, 8);
  gtk_widget_set_margin_bottom(label, 8);
  gtk_widget_set_halign(box, GTK_ALIGN_END);
  gtk_widget_set_valign(box, GTK_ALIGN_END);
  gtk_widget_set_margin_end(box, 8);
  gtk_widget_set_margin_bottom(box, 8);
  gtk_widget_show_all(box);
  gtk_widget_set_no_show_all(box, TRUE);
  return box;
}
}  // namespace

LinuxWebView::LinuxWebView(std::string url, LinuxWebViewState::PlaybackProvider playback,
                           LinuxWebViewState::StopCallback onStop, LinuxWebViewState::EndedCallback onEnded)
    : state_(std::make_shared<LinuxWebViewState>(std::move(url), std::move(playback), std::move(onStop),
                                                 std::move(onEnded))) {
  GtkWidget* overlay = gtk_overlay_new();
  content_ = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(content_), FALSE);
  spinner_ = GTK_WIDGET(g_object_ref_sink(spinnerNew()));
  gtk_container_add(GTK_CONTAINER(content_), spinner_);
  gtk_container_add(GTK_CONTAINER(overlay), content_);
  notice_ = noticeNew();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notice_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), notice_, TRUE);
  gtk_widget_hide(notice_);
  GtkWidget* area = blackArea(overlay);
  gtk_widget_set_name(area, "LinuxWebView");
  gtk_widget_show_all(area);
  adopt(area);
  g_object_set_data(G_OBJECT(area), kLinuxWebViewKey, this);
  g_signal_connect(area, "size-allocate", G_CALLBACK(&LinuxWebView::onSizeAllocate), this);

  stateListener_ = ListenerHandle(*state_, [this] { refresh(); });
  state_->start();
  refresh();
}

LinuxWebView::~LinuxWebView() {
  stateListener_.reset();
  state_->dispose();
  g_object_unref(spinner_);
}

LinuxWebView* LinuxWebView::from(GtkWidget* widget) {
  return widget ? static_cast<LinuxWebView*>(g_object_get_data(G_OBJECT(widget), kLinuxWebViewKey)) : nullptr;
}

LinuxWebView* LinuxWebView::within(GtkWidget* widget) {
  if (LinuxWebView* self = from(widget)) return self;
  if (!widget || !GTK_IS_CONTAINER(widget)) return nullptr;
  LinuxWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next) found = within(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

bool LinuxWebView::showsPage() const { return state_->ready() && state_->loadEnds() > 0 && !state_->failed(); }

bool LinuxWebView::noticeShown() const { return gtk_widget_get_visible(notice_); }

void LinuxWebView::refresh() {
  GtkWidget* browser = state_->ready() ? state_->controller().widget() : nullptr;
  if (browser != shownBrowser_) {
    GtkWidget* old = gtk_bin_get_child(GTK_BIN(content_));
    if (old) gtk_container_remove(GTK_CONTAINER(content_), old);  // the spinner and the browser stay referenced
    if (browser) {
      gtk_container_add(GTK_CONTAINER(content_), browser);
    } else {
      gtk_container_add(GTK_CONTAINER(content_), spinner_);
    }
    gtk_widget_show_all(content_);
    shownBrowser_ = browser;
  }
  gtk_widget_set_visible(notice_, state_->failed());
  tellContentShown(widget(), !state_->failed() && !state_->answeredError() && (showsPage() || state_->spoke()));
}

void LinuxWebView::onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<LinuxWebView*>(data);
  self->state_->laidOut(allocation->width, allocation->height);
}

}  // namespace lv
