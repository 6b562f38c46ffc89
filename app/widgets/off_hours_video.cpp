#include "widgets/off_hours_video.hpp"

#include "widgets/screen_paint.hpp"

namespace lv {

OffHoursVideo::OffHoursVideo(std::string path)
    : path_(std::move(path)), self_(std::make_shared<OffHoursVideo*>(this)) {
  frame_ = gtk_aspect_frame_new(nullptr, 0.5f, 0.5f, 16.0f / 9.0f, FALSE);
  gtk_frame_set_shadow_type(GTK_FRAME(frame_), GTK_SHADOW_NONE);
  GtkWidget* screen = blackArea(frame_);
  gtk_widget_set_name(screen, "off-hours-video");
  g_signal_connect(screen, "map", G_CALLBACK(&OffHoursVideo::onMap), this);
  adopt(screen);
}

void OffHoursVideo::onMap(GtkWidget*, gpointer self) {
  auto* video = static_cast<OffHoursVideo*>(self);
  if (!video->controller_) video->start();
}

// The frames go into their place (hidden) before the video opens: a video sink whose view is
// not inside a window yet would open a window of its own.
void OffHoursVideo::start() {
  try {
    controller_ = VideoBackend::instance().createFile(path_);
  } catch (...) {
    controller_.reset();
  }
  if (!controller_) return;  // stays black
  if (GtkWidget* frames = controller_->frameView()) {
    gtk_container_add(GTK_CONTAINER(frame_), frames);
    gtk_widget_hide(frames);
  }
  spawn(open(controller_, self_), "off-hours video");
}

OffHoursVideo::~OffHoursVideo() {
  *self_ = nullptr;
  if (controller_) controller_->dispose();  // takes the frames off the screen, releases the decoder
}

Task<void> OffHoursVideo::open(std::shared_ptr<VideoController> controller, std::shared_ptr<OffHoursVideo*> self) {
  try {
    co_await controller->initialize();
    if (!*self) co_return;
    co_await controller->setLooping(true);
    if (!*self) co_return;
    co_await controller->setVolume(0);
    if (!*self) co_return;
    co_await controller->play();
    if (*self) (*self)->showFrames();
  } catch (...) {
    // An off-hours video that does not play leaves the screen black; nothing is reported.
  }
}

void OffHoursVideo::showFrames() {
  const VideoValue& v = controller_->value();
  GtkWidget* frames = controller_->frameView();
  if (!v.initialized || !frames) return;
  if (v.width > 0 && v.height > 0)
    gtk_aspect_frame_set(GTK_ASPECT_FRAME(frame_), 0.5f, 0.5f, float(v.width) / float(v.height), FALSE);
  gtk_widget_show(frames);
}

}  // namespace lv
