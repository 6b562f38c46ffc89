#include "views/campaign_view/picture_decoding.hpp"

#include <algorithm>
#include <cmath>

namespace lv::campaign_view {

namespace {
struct SizeRequest {
  PictureFit fit;
  int areaWidth, areaHeight;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* r = static_cast<SizeRequest*>(data);
  int w = 0, h = 0;
  pictureTargetSize(r->fit, width, height, r->areaWidth, r->areaHeight, &w, &h);
  gdk_pixbuf_loader_set_size(loader, w, h);
}
}  // namespace

void pictureTargetSize(PictureFit fit, int width, int height, int areaWidth, int areaHeight, int* outW, int* outH) {
  if (fit == PictureFit::fill || width < 1 || height < 1) {
    *outW = areaWidth;
    *outH = areaHeight;
    return;
  }
  const double across = double(areaWidth) / width, down = double(areaHeight) / height;
  const double scale = fit == PictureFit::cover ? std::max(across, down) : std::min(across, down);
  *outW = std::max(1, int(std::lround(width * scale)));
  *outH = std::max(1, int(std::lround(height * scale)));
}

GdkPixbuf* decodePictureBytes(const std::string& bytes, PictureFit fit, int areaWidth, int areaHeight, GError** error) {
  SizeRequest request{fit, areaWidth, areaHeight};
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &request);
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), error);
  ok = gdk_pixbuf_loader_close(loader, ok ? error : nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  if (!pixbuf && error && !*error) g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "no picture");
  g_object_unref(loader);
  return pixbuf;
}

GdkPixbuf* decodePictureFile(const std::string& path, PictureFit fit, int areaWidth, int areaHeight, GError** error) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) {
    // Unknown to the loaders or unreadable: let the decoder say why.
    return gdk_pixbuf_new_from_file(path.c_str(), error);
  }
  int w = 0, h = 0;
  pictureTargetSize(fit, width, height, areaWidth, areaHeight, &w, &h);
  return gdk_pixbuf_new_from_file_at_scale(path.c_str(), w, h, FALSE, error);
}

}  // namespace lv::campaign_view
