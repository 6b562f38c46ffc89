// Shown while content downloads, with the download progress while the player's state is
// "downloading".
#pragma once

#include <string>

#include "views/player_screen_model.hpp"
#include "widgets/rebuilding_view.hpp"

namespace lv {

// The progress clamped to 0..1 (a progress that is not a number counts as 0).
double clampedProgress(double progress);
// The progress as a whole percentage, clamped to 0..100: 0.456 reads "46%".
std::string progressPercentText(double progress);

class DownloadingView : public RebuildingView {
 public:
  explicit DownloadingView(PlayerScreenModel model);

 private:
  GtkWidget* build() override;
  bool showProgressInPlace();
  PlayerScreenModel model_;
  GtkWidget* bar_ = nullptr;  // of the current build, while it shows the progress
  GtkWidget* percent_ = nullptr;
};

}  // namespace lv
