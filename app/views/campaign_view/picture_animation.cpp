#include "views/campaign_view/picture_animation.hpp"

#include "views/campaign_view/picture_decoding.hpp"

namespace lv::campaign_view {

namespace {
// The animation runs on the monotonic clock, so a change of the wall clock neither stops nor
// races it. (The library takes its times in the old GTimeVal form.)
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GTimeVal animationNow() {
  const gint64 us = g_get_monotonic_time();
  GTimeVal now;
  now.tv_sec = us / G_USEC_PER_SEC;
  now.tv_usec = us % G_USEC_PER_SEC;
  return now;
}
G_GNUC_END_IGNORE_DEPRECATIONS

bool startsWithBytes(const std::string& text, const char* prefix, size_t at = 0) {
  return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}
}  // namespace

bool mayAnimate(const std::string& head) {
  if (startsWithBytes(head, "GIF8")) return true;
  // An extended WebP ("VP8X") says in its flags whether it holds an animation.
  constexpr size_t kWebpFlags = 20, kWebpAnimationFlag = 0x02;
  return head.size() > kWebpFlags && startsWithBytes(head, "RIFF") && startsWithBytes(head, "WEBPVP8X", 8) &&
         (static_cast<unsigned char>(head[kWebpFlags]) & kWebpAnimationFlag) != 0;
}

PictureAnimation::PictureAnimation(GdkPixbufAnimation* animation) : animation_(animation) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const GTimeVal now = animationNow();
  iter_ = gdk_pixbuf_animation_get_iter(animation_, &now);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

PictureAnimation::~PictureAnimation() {
  g_object_unref(iter_);
  g_object_unref(animation_);
}

std::unique_ptr<PictureAnimation> PictureAnimation::ofAnimation(GdkPixbufAnimation* animation) {
  if (!animation) return nullptr;
  if (gdk_pixbuf_animation_is_static_image(animation)) {
    g_object_unref(animation);
    return nullptr;
  }
  return std::unique_ptr<PictureAnimation>(new PictureAnimation(animation));
}

std::unique_ptr<PictureAnimation> PictureAnimation::ofFile(const std::string& path) {
  return ofAnimation(gdk_pixbuf_animation_new_from_file(path.c_str(), nullptr));
}

std::unique_ptr<PictureAnimation> PictureAnimation::ofBytes(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
  if (animation) g_object_ref(animation);
  g_object_unref(loader);
  return ofAnimation(animation);
}

cairo_surface_t* PictureAnimation::currentFrame(PictureFit fit, int areaWidth, int areaHeight, GError** error) const {
  GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(iter_);
  if (!frame) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the animation has no frame");
    return nullptr;
  }
  return pictureSurfaceForArea(frame, fit, areaWidth, areaHeight, error);
}

bool PictureAnimation::advance() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const GTimeVal now = animationNow();
  return gdk_pixbuf_animation_iter_advance(iter_, &now);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

int PictureAnimation::delayMs() const { return gdk_pixbuf_animation_iter_get_delay_time(iter_); }

}  // namespace lv::campaign_view
