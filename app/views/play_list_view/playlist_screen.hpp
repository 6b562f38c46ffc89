// The screen of the playlist state: the current playlist of the player model played full
// screen, one medium at a time, on black; or "No media available" when nothing is downloaded
// or a scheduled playlist is outside its window. It is built again on every change of the
// player model; the media loop carries on across playlists shown the same way. After its first
// frame it starts the model's playlist rotation.
#pragma once

#include <functional>
#include <memory>

#include "core/notifier.hpp"
#include "models/play_list_model.hpp"
#include "views/play_list_view/video_playlist_widget.hpp"
#include "views/view.hpp"

namespace lv {

class MqttViewModel;

// What the playlist screen reads and calls of the player model (built by
// playlistScreenContextFor in playlist_screen_model.hpp; tests build it by hand).
struct PlaylistScreenContext {
  std::function<std::shared_ptr<PlayListModel>()> playlist = [] { return nullptr; };
  std::function<int()> playlistIndex = [] { return 0; };
  // Whether any playlist media are downloaded.
  std::function<bool()> hasLocalFiles = [] { return false; };
  Notifier* changes = nullptr;  // every notification rebuilds the screen
  std::function<void()> startPlaylistTimer = [] {};
  std::function<void(double x, double y)> onTap = [](double, double) {};
};

class PlaylistScreen : public View {
 public:
  explicit PlaylistScreen(PlaylistScreenContext context);
  // The screen of the player model (defined in playlist_screen_model.hpp).
  explicit PlaylistScreen(MqttViewModel& model);
  ~PlaylistScreen() override;

  void build();

  // What the screen shows: an always-playing or a scheduled playlist, each as its media loop
  // or as the text.
  enum class Content { none, alwaysLoop, alwaysText, scheduledLoop, scheduledText };
  Content content() const { return content_; }
  // The media loop on screen, or nullptr.
  play_list_view::VideoPlaylistWidget* loop() const { return loop_; }

  static constexpr const char* kNoMediaText = "No media available";

 private:
  void show(Content content, GtkWidget* child);
  void afterFirstFrame();
  static void onMap(GtkWidget* widget, gpointer self);
  static void onAfterPaint(GdkFrameClock* clock, gpointer self);
  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);

  PlaylistScreenContext ctx_;
  GtkWidget* root_;
  Content content_ = Content::none;
  play_list_view::VideoPlaylistWidget* loop_ = nullptr;  // owned by its widget
  const play_list_model::Playlist* loopPlaylist_ = nullptr;  // the playlist the loop was given last
  std::shared_ptr<PlayListModel> loopModel_;
  ListenerHandle listener_;
  GdkFrameClock* frameClock_ = nullptr;
  gulong afterPaintHandler_ = 0;
  bool firstFrameSeen_ = false;
};

}  // namespace lv
