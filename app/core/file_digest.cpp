#include "core/file_digest.hpp"

#include <gio/gio.h>

#include "core/crypto.hpp"

namespace lv {

namespace {
constexpr gsize kBlock = 2 * 1024 * 1024;

// Starts one read now; the future gets the block (empty at the end) or null on failure.
Future<GBytes*> startRead(GInputStream* in) {
  auto* completer = new Completer<GBytes*>();
  Future<GBytes*> result = completer->future();
  g_input_stream_read_bytes_async(
      in, kBlock, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* r, gpointer p) {
        auto* c = static_cast<Completer<GBytes*>*>(p);
        GError* e = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), r, &e);
        if (e) g_error_free(e);
        Completer<GBytes*> done = *c;
        delete c;
        done.complete(bytes);
      },
      completer);
  return result;
}
}  // namespace

Task<std::optional<std::string>> sha256OfFile(std::string path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
  g_object_unref(file);
  if (!stream) co_return std::nullopt;
  GInputStream* in = G_INPUT_STREAM(stream);
  Sha256 digest;
  bool failed = false;
  Future<GBytes*> next = startRead(in);
  for (;;) {
    GBytes* block = co_await next;
    if (!block) {
      failed = true;
      break;
    }
    gsize n = 0;
    const void* data = g_bytes_get_data(block, &n);
    if (n == 0) {
      g_bytes_unref(block);
      break;
    }
    next = startRead(in);  // read on while this block is hashed
    digest.update(data, n);
    g_bytes_unref(block);
  }
  g_input_stream_close(in, nullptr, nullptr);
  g_object_unref(stream);
  if (failed) co_return std::nullopt;
  co_return digest.hexDigest();
}

}  // namespace lv
