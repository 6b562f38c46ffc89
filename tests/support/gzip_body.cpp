#include "support/gzip_body.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace lvtest {

std::string gzipOfZeros(long long unpackedBytes) {
  GZlibCompressor* packer = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
  const std::vector<char> zeros(1 << 20, 0);
  std::vector<char> out(1 << 16);
  std::string packed;
  long long left = unpackedBytes;
  for (;;) {
    const gsize take = static_cast<gsize>(std::min<long long>(left, static_cast<long long>(zeros.size())));
    const bool last = take == static_cast<gsize>(left);
    gsize read = 0, written = 0;
    GError* error = nullptr;
    GConverterResult r = g_converter_convert(G_CONVERTER(packer), zeros.data(), take, out.data(), out.size(),
                                             last ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_NO_FLAGS, &read, &written, &error);
    if (r == G_CONVERTER_ERROR) {
      std::string why = error->message;
      g_error_free(error);
      g_object_unref(packer);
      throw std::runtime_error("gzip: " + why);
    }
    packed.append(out.data(), written);
    left -= static_cast<long long>(read);
    if (r == G_CONVERTER_FINISHED) break;
  }
  g_object_unref(packer);
  return packed;
}

}  // namespace lvtest
