// The off-hours video: a local file played muted and in a loop, centred at its own aspect
// ratio on black. It shows nothing until the video is open and stays black when the file
// cannot be opened or played. It is not handed to the playback gate, so working hours,
// triggers and kiosk campaigns never pause it.
#pragma once

#include <memory>
#include <string>

#include "core/task.hpp"
#include "platform/video_player.hpp"
#include "views/view.hpp"

namespace lv {

class OffHoursVideo : public View {
 public:
  explicit OffHoursVideo(std::string path);
  ~OffHoursVideo() override;
  const std::string& path() const { return path_; }
  // The video controller (none when it could not be created).
  const std::shared_ptr<VideoController>& controller() const { return controller_; }

 private:
  static void onMap(GtkWidget* widget, gpointer self);
  void start();
  static Task<void> open(std::shared_ptr<VideoController> controller, std::shared_ptr<OffHoursVideo*> self);
  void showFrames();

  std::string path_;
  std::shared_ptr<VideoController> controller_;  // made when the view is first shown
  std::shared_ptr<OffHoursVideo*> self_;  // cleared when this view goes, for the opening to see
  GtkWidget* frame_ = nullptr;            // centres the frames at the video's aspect ratio
};

}  // namespace lv
