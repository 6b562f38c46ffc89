#include "views/downloading_screen.hpp"

#include <algorithm>
#include <cmath>

#include "views/status_screen.hpp"
#include "widgets/screen_paint.hpp"
#include "widgets/text_widget.hpp"

namespace lv {

double clampedProgress(double progress) {
  if (std::isnan(progress)) return 0;
  return std::clamp(progress, 0.0, 1.0);
}

std::string progressPercentText(double progress) {
  return std::to_string(std::lround(clampedProgress(progress) * 100)) + "%";
}

DownloadingView::DownloadingView(PlayerScreenModel model)
    : RebuildingView("DownloadingView"), model_(std::move(model)) {
  listen(model_.changes, [this] {
    if (!showProgressInPlace()) rebuild();
  });
  rebuild();
}

// Progress reports come several times a second while files download: the bar and the
// percentage follow them in place, so only they are drawn again (a new tree would have the
// whole screen painted again and its picture read from disk each time).
bool DownloadingView::showProgressInPlace() {
  if (!bar_ || !percent_ || model_.state() != MqttState::downloading) return false;
  const double value = clampedProgress(model_.overallProgress());
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), value);
  gtk_label_set_text(GTK_LABEL(percent_), progressPercentText(value).c_str());
  return true;
}

GtkWidget* DownloadingView::build() {
  GtkWidget* progress = nullptr;
  bar_ = percent_ = nullptr;
  if (model_.state() == MqttState::downloading) {
    const double value = clampedProgress(model_.overallProgress());
    progress = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), value);
    gtk_widget_set_size_request(bar, 280, -1);
    gtk_widget_set_halign(bar, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(bar, 24);
    styleWidgetRules(bar,
                     "trough, progress { min-height: 6px; border: none; border-radius: 3px; }"
                     "trough { background-color: #2A3038; } progress { background-color: #FFFFFF; }");
    gtk_box_pack_start(GTK_BOX(progress), bar, FALSE, FALSE, 0);

    TextStyle percentStyle;
    percentStyle.size = 22;
    percentStyle.weight = 700;
    GtkWidget* percent = styledLabel(progressPercentText(value), percentStyle);
    gtk_widget_set_name(percent, "download-percent");
    gtk_widget_set_margin_top(percent, 12);
    gtk_box_pack_start(GTK_BOX(progress), percent, FALSE, FALSE, 0);
    bar_ = bar;
    percent_ = percent;
  }
  return statusScreen("assets/images/Cloud.png", "Downloading...",
                      "Your content is being downloaded. Thank you for your patience.", progress);
}

}  // namespace lv
