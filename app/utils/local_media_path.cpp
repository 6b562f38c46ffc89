#include "utils/local_media_path.hpp"

#include <glib.h>
#include <stdlib.h>

#include <algorithm>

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

bool isInlineSvg(std::string_view t) {
  return t.starts_with("<svg") || (t.find("<svg") != std::string_view::npos && t.find("</svg>") != std::string_view::npos);
}

struct NamedRoot {
  std::string name;
  std::string path;
};

// The allowed roots under the names that local-page URLs give them.
std::vector<NamedRoot> namedRoots() {
  const Paths& paths = Paths::get();
  std::vector<NamedRoot> roots;
  for (const char* name : {"media-cache", "trigger-cache", "off-hours", "kiosk", "custom-logo"})
    roots.push_back({name, joinPath(paths.stateDir, name)});
  roots.push_back({"package", paths.packageLibDir});
  return roots;
}

bool inside(const std::string& file, const std::string& base) { return file == base || startsWith(file, base + "/"); }

}  // namespace

MediaSourceKind mediaSourceKind(const std::string& text) {
  // Looked at in place: a media text can be megabytes long.
  const std::string_view t = trimmedView(text);
  if (t.empty()) return MediaSourceKind::empty;
  if (startsWithIgnoringAsciiCase(t, "http://") || startsWithIgnoringAsciiCase(t, "https://"))
    return MediaSourceKind::remote;
  if (startsWithIgnoringAsciiCase(t, "data:") || isInlineSvg(t)) return MediaSourceKind::inlineData;
  return MediaSourceKind::localFile;
}

std::vector<std::string> allowedLocalMediaRoots() {
  std::vector<std::string> roots;
  for (const auto& root : namedRoots()) roots.push_back(root.path);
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
    if (inside(*file, *base)) return file;
  }
  return std::nullopt;
}

bool mediaSourceAllowed(const std::string& text) {
  return mediaSourceKind(text) != MediaSourceKind::localFile || allowedLocalMediaFile(text).has_value();
}

std::optional<std::string> localPageUrl(const std::string& text) {
  if (mediaSourceKind(text) != MediaSourceKind::localFile) return std::nullopt;
  auto file = allowedLocalMediaFile(text);
  if (!file) return std::nullopt;
  for (const auto& root : namedRoots()) {
    auto base = resolved(root.path);
    if (!base || !inside(*file, *base)) continue;
    std::string url = std::string(kLocalPageScheme) + "://" + root.name + "/";
    std::vector<std::string> segments = splitText(file->substr(std::min(file->size(), base->size() + 1)), '/');
    for (size_t i = 0; i < segments.size(); ++i) url += (i ? "/" : "") + encodeUriComponent(segments[i]);
    return url;
  }
  return std::nullopt;
}

namespace {

struct LocalPageAddress {
  std::string root;
  std::string rootPath;
  std::string path;  // still percent-encoded
};

std::optional<LocalPageAddress> localPageAddress(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::nullopt;
  const std::string scheme = g_uri_get_scheme(uri) ? toLower(g_uri_get_scheme(uri)) : "";
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  g_uri_unref(uri);
  if (scheme != kLocalPageScheme) return std::nullopt;
  for (const auto& root : namedRoots())
    if (root.name == host) return LocalPageAddress{root.name, root.path, path};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> localPageRoot(const std::string& url) {
  auto address = localPageAddress(url);
  if (!address) return std::nullopt;
  return address->root;
}

std::optional<std::string> localPageFile(const std::string& url) {
  auto address = localPageAddress(url);
  if (!address) return std::nullopt;
  std::string joined = address->rootPath;
  for (const std::string& segment : splitText(address->path, '/')) {
    if (segment.empty()) continue;
    gchar* decoded = g_uri_unescape_segment(segment.c_str(), nullptr, "/");
    if (!decoded) return std::nullopt;  // an encoded "/" or NUL
    std::string name = decoded;
    g_free(decoded);
    if (name == "." || name == "..") return std::nullopt;
    joined = joinPath(joined, name);
  }
  auto base = resolved(address->rootPath);
  auto file = resolved(joined);
  if (!base || !file || !inside(*file, *base) || !g_file_test(file->c_str(), G_FILE_TEST_IS_REGULAR))
    return std::nullopt;
  return file;
}

}  // namespace lv
