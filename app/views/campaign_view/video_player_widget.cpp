#include "views/campaign_view/video_player_widget.hpp"

#include "platform/content_shown.hpp"
#include "views/campaign_view/element_marks.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

namespace {

constexpr const char* kSelfKey = "lv-video-player-widget";
using Display = VideoPlayerWidgetState::Display;

const char* displayName(Display d) {
  switch (d) {
    case Display::loading:
      return "loading";
    case Display::notInitialized:
      return "notInitialized";
    case Display::video:
      return "video";
  }
  return "loading";
}

std::string markup(const std::string& text, int points, const char* colour) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string m = "<span size=\"" + std::to_string(points * PANGO_SCALE) + "\"" +
                  (colour ? std::string(" foreground=\"") + colour + "\"" : "") + ">" + escaped + "</span>";
  g_free(escaped);
  return m;
}

void setLabel(GtkWidget* l, const std::string& text, int points, const char* colour = nullptr) {
  gtk_label_set_markup(GTK_LABEL(l), markup(text, points, colour).c_str());
}

GtkWidget* label(const std::string& text, int points, const char* colour = nullptr) {
  GtkWidget* l = gtk_label_new(nullptr);
  setLabel(l, text, points, colour);
  gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(l), 60);
  return l;
}

}  // namespace

VideoPlayerWidget::VideoPlayerWidget(std::string url, double volume, bool triggered)
    : state_(std::make_shared<VideoPlayerWidgetState>(std::move(url), volume, triggered)) {
  stack_ = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(stack_), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
  gtk_stack_set_transition_duration(GTK_STACK(stack_), kCrossFadeMs);
  gtk_stack_set_homogeneous(GTK_STACK(stack_), FALSE);

  gtk_stack_add_named(GTK_STACK(stack_), centredSpinnerNew(), "loading");

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  GtkWidget* icon = errorIconNew(48);
  gtk_widget_set_halign(icon, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_bottom(icon, 16);
  gtk_box_pack_start(GTK_BOX(column), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), label("Video not initialized", 16), FALSE, FALSE, 0);
  fileLabel_ = label("", 12);
  gtk_box_pack_start(GTK_BOX(column), fileLabel_, FALSE, FALSE, 0);
  errorLabel_ = label("", 12, "red");
  gtk_box_pack_start(GTK_BOX(column), errorLabel_, FALSE, FALSE, 0);
  gtk_widget_set_no_show_all(errorLabel_, TRUE);
  gtk_stack_add_named(GTK_STACK(stack_), column, "notInitialized");

  frameHolder_ = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(frameHolder_), FALSE);
  gtk_stack_add_named(GTK_STACK(stack_), frameHolder_, "video");
  gtk_widget_show_all(stack_);

  adopt(stack_);
  g_object_set_data(G_OBJECT(stack_), kSelfKey, this);
  stateListener_ = ListenerHandle(*state_, [this] { refresh(); });
  refresh();
  // The video opens once the element is inside a window, so its frames have a place to go.
  g_signal_connect(stack_, "hierarchy-changed", G_CALLBACK(+[](GtkWidget*, GtkWidget*, gpointer self) {
    static_cast<VideoPlayerWidget*>(self)->startWhenAnchored();
  }), this);
  startWhenAnchored();
}

bool VideoPlayerWidget::anchored() const { return gtk_widget_is_toplevel(gtk_widget_get_toplevel(stack_)); }

// The video opens on the loop's next turn, once the element is still in a window then: an
// element that leaves again in the turn that made it never opens a pipeline only to tear it
// down.
void VideoPlayerWidget::startWhenAnchored() {
  if (started_ || startSource_ || !anchored()) return;
  startSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &VideoPlayerWidget::onStartTurn, this, nullptr);
}

gboolean VideoPlayerWidget::onStartTurn(gpointer p) {
  auto* self = static_cast<VideoPlayerWidget*>(p);
  self->startSource_ = 0;
  if (self->started_ || !self->anchored()) return G_SOURCE_REMOVE;  // anchoring again asks again
  self->started_ = true;
  self->state_->start();
  return G_SOURCE_REMOVE;
}

VideoPlayerWidget::~VideoPlayerWidget() {
  if (startSource_) g_source_remove(startSource_);
  stateListener_.reset();
  if (widget()) g_object_set_data(G_OBJECT(widget()), kSelfKey, nullptr);
  showFrames(nullptr);
  state_->dispose();
}

VideoPlayerWidget* VideoPlayerWidget::from(GtkWidget* widget) {
  return widget ? static_cast<VideoPlayerWidget*>(g_object_get_data(G_OBJECT(widget), kSelfKey)) : nullptr;
}

void VideoPlayerWidget::update(const VideoElement& element) {
  state_->didUpdate(element.url, element.volume, element.triggered);
  tellShown();
}

void VideoPlayerWidget::tellShown() const { tellContentShown(stack_, state_->display() == Display::video); }

const char* VideoPlayerWidget::shownName() const { return displayName(state_->display()); }

void VideoPlayerWidget::showFrames(GtkWidget* frames) {
  if (frames == frames_) return;
  if (frames_) gtk_container_remove(GTK_CONTAINER(frameHolder_), frames_);
  frames_ = frames;
  if (frames_) {
    gtk_container_add(GTK_CONTAINER(frameHolder_), frames_);
    gtk_widget_show(frames_);
  }
}

void VideoPlayerWidget::refresh() {
  const auto& controller = state_->controller();
  showFrames(controller ? controller->frameView() : nullptr);
  const Display display = state_->display();
  if (display == Display::notInitialized) {
    setLabel(fileLabel_, "File: " + state_->url(), 12);
    auto error = controller ? controller->value().errorDescription : std::nullopt;
    if (error) {
      setLabel(errorLabel_, "Error: " + *error, 12, "red");
      gtk_widget_show(errorLabel_);
    } else {
      gtk_widget_hide(errorLabel_);
    }
  }
  if (lastDisplay_ != display) {
    switch (display) {
      case Display::loading:
        zonePrint("[LOG] VideoPlayerWidget: Building - Still loading...");
        break;
      case Display::notInitialized:
        zonePrint("[LOG] VideoPlayerWidget: Building - Controller not initialized!");
        break;
      case Display::video:
        zonePrint(std::string("[LOG] VideoPlayerWidget: Building - Displaying video player (playing: ") +
                  (controller->value().playing ? "true" : "false") +
                  ", error: " + controller->value().errorDescription.value_or("none") + ")");
        break;
    }
    lastDisplay_ = display;
  }
  gtk_stack_set_visible_child_name(GTK_STACK(stack_), displayName(display));
  tellShown();
}

GtkWidget* buildVideoPlayerWidget(const VideoElement& element) {
  return makeView<VideoPlayerWidget>(element.url, element.volume, element.triggered);
}

void updateVideoPlayerWidget(GtkWidget* widget, const VideoElement& element) {
  if (VideoPlayerWidget* video = VideoPlayerWidget::from(widget)) video->update(element);
}

}  // namespace lv::campaign_view
