#include "platform/web_storage_quota.hpp"

#include <sys/statvfs.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/json.hpp"
#include "core/json_text.hpp"

namespace lv {

PageStorageRatios pageStorageRatios(const std::string& folder) {
  PageStorageRatios ratios;
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) != 0) return ratios;
  const double capacity = static_cast<double>(volume.f_blocks) * static_cast<double>(volume.f_frsize);
  if (capacity <= 0) return ratios;
  ratios.origin = std::min(ratios.origin, static_cast<double>(kPageOriginStorageBytes) / capacity);
  ratios.total = std::min(ratios.total, static_cast<double>(kPageStorageTotalBytes) / capacity);
  return ratios;
}

namespace {
namespace fs = std::filesystem;

uint64_t folderBytes(const fs::path& folder) {
  uint64_t bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      const uintmax_t size = it->file_size(sizeError);
      if (!sizeError) bytes += size;
    }
  }
  return bytes;
}

// Entries of the engine's IndexedDB folder: "<top origin>/<database>" for an origin's own
// pages, "<top origin>/<frame origin>/<database>" for frames of another origin inside them.
bool namesAnOrigin(const std::string& name) { return name.find('_') != std::string::npos && name.size() < 64; }
}  // namespace

PageDatabaseBytes pageDatabaseBytes(const std::string& dataFolder) {
  PageDatabaseBytes held;
  const fs::path root = fs::path(dataFolder) / "databases" / "indexeddb" / "v1";
  std::error_code error;
  for (fs::directory_iterator top(root, error), end; !error && top != end; top.increment(error)) {
    if (!top->is_directory(error)) continue;
    const uint64_t bytes = folderBytes(top->path());
    held.perOrigin[top->path().filename().string()] += bytes;
    held.total += bytes;
    std::error_code innerError;
    for (fs::directory_iterator inner(top->path(), innerError), innerEnd; !innerError && inner != innerEnd;
         inner.increment(innerError)) {
      const std::string name = inner->path().filename().string();
      if (name == top->path().filename().string() || !namesAnOrigin(name) || !inner->is_directory(innerError)) continue;
      held.perOrigin[name] += folderBytes(inner->path());
    }
  }
  return held;
}

std::string pageDatabaseBoundScript(const PageDatabaseBytes& held) {
  json perOrigin = json::object();
  for (const auto& [origin, bytes] : held.perOrigin) perOrigin[origin] = bytes;
  return "(function (held, total, originBound, totalBound) {"
         " var stores = window.IDBObjectStore && IDBObjectStore.prototype; if (!stores) return;"
         " var port = location.port || '0';"
         " var own = held[location.protocol.replace(':', '') + '_' + location.hostname + '_' + port] || 0;"
         " function fileBytes(v, seen, depth) {"
         "  if (v === null || typeof v !== 'object' || depth > 64) return 0;"
         "  if (v instanceof Blob) return v.size;"
         "  if (seen.has(v) || v instanceof ArrayBuffer || ArrayBuffer.isView(v)) return 0;"
         "  seen.add(v); var n = 0;"
         "  if (v instanceof Map) { v.forEach(function (x, k) { n += fileBytes(k, seen, depth + 1) + fileBytes(x, seen, depth + 1); }); return n; }"
         "  if (v instanceof Set) { v.forEach(function (x) { n += fileBytes(x, seen, depth + 1); }); return n; }"
         "  var keys = Object.keys(v);"
         "  for (var i = 0; i < keys.length; i++) n += fileBytes(v[keys[i]], seen, depth + 1);"
         "  return n;"
         " }"
         " function bounded(write) {"
         "  return function (value) {"
         "   var n = fileBytes(value, new Set(), 0);"
         "   if (n > 0) {"
         "    if (own + n > originBound || total + n > totalBound)"
         "     throw new DOMException('Failed to store record in an IDBObjectStore: not enough space for domain', 'QuotaExceededError');"
         "    own += n; total += n;"
         "   }"
         "   return write.apply(this, arguments);"
         "  };"
         " }"
         " stores.put = bounded(stores.put); stores.add = bounded(stores.add);"
         " var cursors = window.IDBCursor && IDBCursor.prototype;"
         " if (cursors && cursors.update) cursors.update = bounded(cursors.update);"
         "})(" + encodeJson(perOrigin) + ", " + std::to_string(held.total) + ", " + std::to_string(kPageOriginStorageBytes) +
         ", " + std::to_string(kPageStorageTotalBytes) + ");";
}

namespace {
constexpr const char* kBoundScriptKey = "lv-page-database-bound";
}  // namespace

void boundPageDatabaseFiles(GtkWidget* webView, const std::string& dataFolder) {
  if (!WEBKIT_IS_WEB_VIEW(webView)) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(webView));
  if (!content) return;
  if (auto* before = static_cast<WebKitUserScript*>(g_object_get_data(G_OBJECT(webView), kBoundScriptKey)))
    webkit_user_content_manager_remove_script(content, before);
  const std::string source = pageDatabaseBoundScript(pageDatabaseBytes(dataFolder));
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  g_object_set_data_full(G_OBJECT(webView), kBoundScriptKey, script,
                         [](gpointer s) { webkit_user_script_unref(static_cast<WebKitUserScript*>(s)); });
}

}  // namespace lv
