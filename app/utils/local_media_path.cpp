#include "utils/local_media_path.hpp"

#include <glib.h>
#include <stdlib.h>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace lv {

namespace {

std::optional<std::string> resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return std::nullopt;
  std::string out = real;
  ::free(real);
  return out;
}

bool isInlineSvg(const std::string& t) { return startsWith(t, "<svg") || (contains(t, "<svg") && contains(t, "</svg>")); }

}  // namespace

MediaSourceKind mediaSourceKind(const std::string& text) {
  std::string t = trim(text);
  if (t.empty()) return MediaSourceKind::empty;
  std::string lower = toLower(t);
  if (startsWith(lower, "http://") || startsWith(lower, "https://")) return MediaSourceKind::remote;
  if (startsWith(lower, "data:") || isInlineSvg(t)) return MediaSourceKind::inlineData;
  return MediaSourceKind::localFile;
}

std::vector<std::string> allowedLocalMediaRoots() {
  const Paths& paths = Paths::get();
  std::vector<std::string> roots;
  for (const char* name : {"media-cache", "trigger-cache", "off-hours", "kiosk", "custom-logo"})
    roots.push_back(joinPath(paths.stateDir, name));
  roots.push_back(paths.packageLibDir);
  return roots;
}

std::optional<std::string> allowedLocalMediaFile(const std::string& text) {
  std::string t = trim(text);
  std::string path;
  if (startsWith(toLower(t), "file:")) {
    gchar* name = g_filename_from_uri(t.c_str(), nullptr, nullptr);
    if (!name) return std::nullopt;
    path = name;
    g_free(name);
  } else {
    path = t;
  }
  if (!startsWith(path, "/")) return std::nullopt;
  auto file = resolved(path);
  if (!file || !g_file_test(file->c_str(), G_FILE_TEST_IS_REGULAR)) return std::nullopt;
  for (const auto& root : allowedLocalMediaRoots()) {
    auto base = resolved(root);
    if (!base) continue;
    if (*file == *base || startsWith(*file, *base + "/")) return file;
  }
  return std::nullopt;
}

bool mediaSourceAllowed(const std::string& text) {
  return mediaSourceKind(text) != MediaSourceKind::localFile || allowedLocalMediaFile(text).has_value();
}

}  // namespace lv
