#include "views/campaign_view/picture_animation.hpp"

#include <cstdio>

#include "platform/pixbuf_loading.hpp"
#include "views/campaign_view/apng_animation.hpp"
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

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// The first bytes of the file, enough to tell its kind.
std::string headOfFile(const std::string& path) {
  char head[kAnimationHeadBytes];
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "";
  const size_t n = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return std::string(head, n);
}

// Files that may hold several frames, by their names: the kinds that can, and downloaded media
// whose address had no extension to keep ("<hash>.media"). Other pictures are not opened twice.
bool namedAsAnimatable(const std::string& path) {
  gchar* lower = g_ascii_strdown(path.c_str(), -1);
  const bool named =
      g_str_has_suffix(lower, ".gif") || g_str_has_suffix(lower, ".webp") || g_str_has_suffix(lower, ".png") ||
      g_str_has_suffix(lower, ".apng") || g_str_has_suffix(lower, ".media");
  g_free(lower);
  return named;
}

// The animations the picture loaders know (GIF, WebP).
class PixbufAnimation : public PictureAnimation {
 public:
  static std::unique_ptr<PictureAnimation> of(GdkPixbufAnimation* animation);
  ~PixbufAnimation() override;
  PixbufAnimation(const PixbufAnimation&) = delete;
  PixbufAnimation& operator=(const PixbufAnimation&) = delete;

  cairo_surface_t* currentFrame(PictureFit fit, int areaWidth, int areaHeight, GError** error) const override;
  bool advance() override;
  int delayMs() const override;

 private:
  explicit PixbufAnimation(GdkPixbufAnimation* animation);

  GdkPixbufAnimation* animation_;
  GdkPixbufAnimationIter* iter_;
};
}  // namespace

bool mayAnimate(const std::string& head) {
  if (startsWithBytes(head, "GIF8")) return true;
  if (startsWithBytes(head, kPngSignature)) return pngMayAnimate(head);
  // An extended WebP ("VP8X") says in its flags whether it holds an animation.
  constexpr size_t kWebpFlags = 20, kWebpAnimationFlag = 0x02;
  return head.size() > kWebpFlags && startsWithBytes(head, "RIFF") && startsWithBytes(head, "WEBPVP8X", 8) &&
         (static_cast<unsigned char>(head[kWebpFlags]) & kWebpAnimationFlag) != 0;
}

bool fileMayAnimate(const std::string& path) {
  if (!namedAsAnimatable(path)) return false;
  const std::string head = headOfFile(path);
  // The chunks before a PNG's picture data may be longer than the head (colour profiles, text).
  return startsWithBytes(head, kPngSignature) ? pngFileMayAnimate(path) : mayAnimate(head);
}

PixbufAnimation::PixbufAnimation(GdkPixbufAnimation* animation) : animation_(animation) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const GTimeVal now = animationNow();
  iter_ = gdk_pixbuf_animation_get_iter(animation_, &now);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

PixbufAnimation::~PixbufAnimation() {
  g_object_unref(iter_);
  g_object_unref(animation_);
}

std::unique_ptr<PictureAnimation> PixbufAnimation::of(GdkPixbufAnimation* animation) {
  if (!animation) return nullptr;
  if (gdk_pixbuf_animation_is_static_image(animation)) {
    g_object_unref(animation);
    return nullptr;
  }
  return std::unique_ptr<PictureAnimation>(new PixbufAnimation(animation));
}

std::unique_ptr<PictureAnimation> PictureAnimation::ofFile(const std::string& path) {
  if (startsWithBytes(headOfFile(path), kPngSignature)) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return nullptr;
    std::string bytes(contents, length);
    g_free(contents);
    return apngAnimationOf(std::move(bytes));
  }
  return PixbufAnimation::of(gdk_pixbuf_animation_new_from_file(path.c_str(), nullptr));
}

std::unique_ptr<PictureAnimation> PictureAnimation::ofBytes(const std::string& bytes) {
  if (startsWithBytes(bytes, kPngSignature)) return apngAnimationOf(bytes);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = writeToPixbufLoader(loader, bytes, nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
  if (animation) g_object_ref(animation);
  g_object_unref(loader);
  return PixbufAnimation::of(animation);
}

cairo_surface_t* PixbufAnimation::currentFrame(PictureFit fit, int areaWidth, int areaHeight, GError** error) const {
  GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(iter_);
  if (!frame) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the animation has no frame");
    return nullptr;
  }
  return pictureSurfaceForArea(frame, fit, areaWidth, areaHeight, error);
}

bool PixbufAnimation::advance() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const GTimeVal now = animationNow();
  return gdk_pixbuf_animation_iter_advance(iter_, &now);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

int PixbufAnimation::delayMs() const { return gdk_pixbuf_animation_iter_get_delay_time(iter_); }

}  // namespace lv::campaign_view
