// libFuzzer target: local trigger API requests: the name of a request path (URI-component
// encoded, as the loopback servers receive it) against an item's "local_api" pattern. The
// input is "<pattern>\n<path>". Nothing may crash, hang, leak or trip a sanitizer.
#include <glib.h>

#include "fuzz_support.hpp"
#include "services/linux_interactivity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  const std::string text = fuzz::text(data, size);
  const size_t cut = text.find('\n');
  const std::string pattern = text.substr(0, cut);
  const std::string path = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  gchar* decoded = g_uri_unescape_string(path.c_str(), nullptr);
  const std::string name = decoded ? decoded : path;
  g_free(decoded);
  (void)lv::LinuxInteractivity::localApiMatches(pattern, name);
  (void)lv::LinuxInteractivity::localApiMatches(name, pattern);
  return 0;
}
