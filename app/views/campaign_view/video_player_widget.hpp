// The video element on screen: cross-fades in 500 ms between a progress indicator (while the
// video opens), the "Video not initialized" column with the file and the player's error, and
// the video's frames stretched over the area. The video opens on the loop's turn after the
// element is put inside a window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "views/campaign_view/video_player_widget_state.hpp"
#include "views/view.hpp"

namespace lv::campaign_view {

struct VideoElement;

class VideoPlayerWidget : public View {
 public:
  VideoPlayerWidget(std::string url, double volume, bool triggered);
  ~VideoPlayerWidget() override;

  // The element made by buildVideoPlayerWidget, or nullptr for any other widget.
  static VideoPlayerWidget* from(GtkWidget* widget);
  void update(const VideoElement& element);

  VideoPlayerWidgetState& state() { return *state_; }
  // "loading", "notInitialized" or "video": what the element shows (or fades to).
  const char* shownName() const;

  static constexpr int kCrossFadeMs = 500;

 private:
  void refresh();
  void tellShown() const;
  void showFrames(GtkWidget* frames);
  bool anchored() const;
  void startWhenAnchored();
  static gboolean onStartTurn(gpointer self);

  std::shared_ptr<VideoPlayerWidgetState> state_;
  ListenerHandle stateListener_;
  GtkWidget* stack_;
  GtkWidget* frameHolder_;
  GtkWidget* frames_ = nullptr;  // the controller's frame view inside frameHolder_
  GtkWidget* fileLabel_;
  GtkWidget* errorLabel_;
  std::optional<VideoPlayerWidgetState::Display> lastDisplay_;
  bool started_ = false;
  guint startSource_ = 0;
};

// The element table's video slot and its update.
GtkWidget* buildVideoPlayerWidget(const VideoElement& element);
void updateVideoPlayerWidget(GtkWidget* widget, const VideoElement& element);

}  // namespace lv::campaign_view
