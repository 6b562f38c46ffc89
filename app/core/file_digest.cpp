#include "core/file_digest.hpp"

#include <gio/gio.h>

#include "core/crypto.hpp"

namespace lv {

namespace {
constexpr gsize kBlock = 2 * 1024 * 1024;
// A file this small is read at once on the caller's loop: the read takes microseconds, while
// each read handed to the worker pool waits for a free worker and for the loop to take the
// answer (tens of milliseconds on a busy machine, twice per file: the block and the end).
constexpr goffset kReadAtOnceBytes = 64 * 1024;

// The digest of a small file read to its end here; nullopt when a read fails.
std::optional<std::string> digestReadAtOnce(GInputStream* in) {
  Sha256 digest;
  char buffer[16 * 1024];
  for (;;) {
    const gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
    if (n < 0) return std::nullopt;
    if (n == 0) return digest.hexDigest();
    digest.update(buffer, static_cast<size_t>(n));
  }
}

// The length of a plain file, or -1 for anything else (a pipe's reads could wait on the loop)
// or when it cannot be asked.
goffset plainFileLength(GFileInputStream* stream) {
  GFileInfo* info = g_file_input_stream_query_info(
      stream, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr);
  if (!info) return -1;
  const goffset size = g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR ? g_file_info_get_size(info) : -1;
  g_object_unref(info);
  return size;
}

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
  // The length only picks the way: either way the file is read to its end.
  const goffset length = plainFileLength(stream);
  if (length >= 0 && length <= kReadAtOnceBytes) {
    std::optional<std::string> small = digestReadAtOnce(in);
    g_input_stream_close(in, nullptr, nullptr);
    g_object_unref(stream);
    co_return small;
  }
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
