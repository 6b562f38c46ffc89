#include "utils/linux_video_options.hpp"

#include <glib.h>

#include <optional>

namespace lv {

namespace {
constexpr long long kMinSize = 64;
constexpr long long kMaxSize = 8192;

std::optional<long long> sizeFrom(const std::map<std::string, std::string>& environment, const char* name) {
  auto it = environment.find(name);
  if (it == environment.end()) return std::nullopt;
  auto value = parseStrictInt(it->second);
  if (!value || *value < kMinSize || *value > kMaxSize) return std::nullopt;
  return value;
}
}  // namespace

json linuxVideoOptions(const std::map<std::string, std::string>& environment) {
  json options = {{"platforms", json::array({"linux"})}};
  auto width = sizeFrom(environment, "LUMENVIA_VIDEO_MAX_WIDTH");
  auto height = sizeFrom(environment, "LUMENVIA_VIDEO_MAX_HEIGHT");
  if (width && height) {
    options["maxWidth"] = *width;
    options["maxHeight"] = *height;
    options["fitMaxSize"] = true;
  }
  return options;
}

std::map<std::string, std::string> processEnvironment() {
  std::map<std::string, std::string> out;
  gchar** names = g_listenv();
  for (gchar** name = names; name && *name; ++name) {
    const gchar* value = g_getenv(*name);
    if (value) out[*name] = value;
  }
  g_strfreev(names);
  return out;
}

}  // namespace lv
