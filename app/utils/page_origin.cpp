#include "utils/page_origin.hpp"

#include <glib.h>

#include "core/text.hpp"

namespace lv {

std::optional<std::string> originOf(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr);
  if (!uri) return std::nullopt;
  const char* host = g_uri_get_host(uri);
  std::optional<std::string> origin;
  if (host && *host) {
    const std::string scheme = toLower(g_uri_get_scheme(uri));
    int port = g_uri_get_port(uri);
    std::string name = toLower(host);
    if (name.find(':') != std::string::npos) name = "[" + name + "]";  // an IPv6 address
    origin = scheme + "://" + name;
    if (port > 0 && !(scheme == "http" && port == 80) && !(scheme == "https" && port == 443))
      *origin += ":" + std::to_string(port);
  }
  g_uri_unref(uri);
  return origin;
}

bool sameOrigin(const std::string& a, const std::string& b) {
  auto first = originOf(a);
  return first && first == originOf(b);
}

std::string pageMovedText(const std::string& current, const std::string& configured) {
  return "the page moved to " + originOf(current).value_or("another address") + ", away from " +
         originOf(configured).value_or(configured);
}

}  // namespace lv
