#include "views/play_list_view/playlist_screen.hpp"

#include <cstdio>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "view_models/rotation_schedule.hpp"
#include "widgets/screen_paint.hpp"
#include "widgets/text_widget.hpp"

namespace lv {

namespace {
bool isLoop(PlaylistScreen::Content c) {
  return c == PlaylistScreen::Content::alwaysLoop || c == PlaylistScreen::Content::scheduledLoop;
}
bool takesTaps(PlaylistScreen::Content c) {
  return c == PlaylistScreen::Content::alwaysLoop || c == PlaylistScreen::Content::alwaysText;
}
}  // namespace

PlaylistScreen::PlaylistScreen(PlaylistScreenContext context) : ctx_(std::move(context)) {
  root_ = gtk_event_box_new();
  gtk_widget_set_name(root_, "PlaylistScreen");
  gtk_widget_add_events(root_, GDK_BUTTON_PRESS_MASK | GDK_TOUCH_MASK);
  g_signal_connect(root_, "button-press-event", G_CALLBACK(&PlaylistScreen::onButtonPress), this);
  g_signal_connect(root_, "map", G_CALLBACK(&PlaylistScreen::onMap), this);
  adopt(root_);
  if (ctx_.changes) listener_ = ListenerHandle(*ctx_.changes, [this] { build(); });
  build();
}

PlaylistScreen::~PlaylistScreen() {
  listener_.reset();
  if (frameClock_ && afterPaintHandler_) g_signal_handler_disconnect(frameClock_, afterPaintHandler_);
}

void PlaylistScreen::build() {
  std::shared_ptr<PlayListModel> model = ctx_.playlist();
  const int index = ctx_.playlistIndex();
  const play_list_model::Playlist* playlist =
      model && index >= 0 && index < static_cast<int>(model->data.playlists.size()) ? &model->data.playlists[index]
                                                                                     : nullptr;
  const bool files = ctx_.hasLocalFiles();
  Content wanted = Content::alwaysText;
  if (playlist) {
    // A playlist without a schedule plays always, as the rotation treats it.
    const auto& schedule = playlist->playlist_schedule;
    if (!schedule || schedule->always_play)
      wanted = files ? Content::alwaysLoop : Content::alwaysText;
    else
      wanted = files && playlistScheduleHolds(*schedule, Clock::instance().now()) ? Content::scheduledLoop
                                                                                   : Content::scheduledText;
  }
  // The media are copied only for a loop that takes them: a screen is built again at every
  // change of the model, and a playlist may hold a hundred thousand media.
  auto media = [&] { return playlist && playlist->media ? *playlist->media : std::vector<play_list_model::Media>{}; };
  const bool shuffle = playlist && playlist->playback && playlist->playback->order == "shuffle";

  if (wanted == content_) {
    // The same loop goes on; it takes the media of a playlist it has not been given yet.
    if (loop_ && (playlist != loopPlaylist_ || model != loopModel_)) {
      loopPlaylist_ = playlist;
      loopModel_ = model;
      loop_->update(media(), shuffle);
    }
    return;
  }
  if (isLoop(wanted)) {
    auto* loop = new play_list_view::VideoPlaylistWidget(media(), shuffle);
    show(wanted, loop->widget());
    loop_ = loop;
    loopPlaylist_ = playlist;
    loopModel_ = model;
  } else {
    show(wanted, makeView<SimpleText>(kNoMediaText, 16, 400));
  }
}

void PlaylistScreen::show(Content content, GtkWidget* child) {
  loop_ = nullptr;
  loopPlaylist_ = nullptr;
  loopModel_.reset();
  content_ = content;
  replaceChild(GTK_CONTAINER(root_), blackArea(child));
  gtk_widget_show_all(root_);
}

// ---------------------------------------------------------------- first frame, taps

void PlaylistScreen::onMap(GtkWidget* widget, gpointer p) {
  auto* self = static_cast<PlaylistScreen*>(p);
  if (self->firstFrameSeen_ || self->frameClock_) return;
  self->frameClock_ = gtk_widget_get_frame_clock(widget);
  if (!self->frameClock_) return;
  self->afterPaintHandler_ =
      g_signal_connect(self->frameClock_, "after-paint", G_CALLBACK(&PlaylistScreen::onAfterPaint), self);
  gdk_frame_clock_request_phase(self->frameClock_, GDK_FRAME_CLOCK_PHASE_PAINT);
}

void PlaylistScreen::onAfterPaint(GdkFrameClock* clock, gpointer p) {
  auto* self = static_cast<PlaylistScreen*>(p);
  g_signal_handler_disconnect(clock, self->afterPaintHandler_);
  self->afterPaintHandler_ = 0;
  self->frameClock_ = nullptr;
  self->afterFirstFrame();
}

void PlaylistScreen::afterFirstFrame() {
  if (firstFrameSeen_) return;
  firstFrameSeen_ = true;
  callOut(ctx_.startPlaylistTimer);
}

gboolean PlaylistScreen::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer p) {
  auto* self = static_cast<PlaylistScreen*>(p);
  if (!takesTaps(self->content_)) return FALSE;
  std::printf("Tapped at: x=%s, y=%s\n", doubleText(event->x).c_str(), doubleText(event->y).c_str());
  std::fflush(stdout);
  self->callOut([tap = self->ctx_.onTap, x = event->x, y = event->y] { tap(x, y); });
  return FALSE;
}

}  // namespace lv
