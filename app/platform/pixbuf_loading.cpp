#include "platform/pixbuf_loading.hpp"

#include <algorithm>

namespace lv {

namespace {
// Small enough that each move of the rest is short, large enough that the calls cost nothing.
constexpr size_t kLoaderPiece = 64 * 1024;
}  // namespace

bool writeToPixbufLoader(GdkPixbufLoader* loader, const std::string& bytes, GError** error) {
  const auto* data = reinterpret_cast<const guchar*>(bytes.data());
  for (size_t at = 0; at < bytes.size(); at += kLoaderPiece)
    if (!gdk_pixbuf_loader_write(loader, data + at, std::min(kLoaderPiece, bytes.size() - at), error)) return false;
  return true;
}

}  // namespace lv
