// The web-app page's title channel of the page SDK.
#include <glib.h>

#include "core/outside_values.hpp"
#include "core/text.hpp"
#include "services/app_sdk.hpp"
#include "utils/outside_json.hpp"

namespace lv {

namespace {
constexpr const char* kInstanceSegment = "web-app-instance-offline";
constexpr const char* kTitlePrefix = "lqa:";

bool parses(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  g_uri_unref(uri);
  return true;
}
}  // namespace

std::optional<std::string> webAppInstanceIdOf(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::nullopt;
  std::vector<std::string> segments = splitText(g_uri_get_path(uri), '/');
  g_uri_unref(uri);
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i] != kInstanceSegment) continue;
    gchar* decoded = g_uri_unescape_string(segments[i + 1].c_str(), nullptr);
    std::string id = trim(decoded ? decoded : segments[i + 1]);
    g_free(decoded);
    if (!id.empty()) return id;
  }
  return std::nullopt;
}

std::string titleHostUrl(const std::string& url) {
  if (!parses(url)) return url;
  std::string base = url;
  std::string fragment;
  if (auto hash = base.find('#'); hash != std::string::npos) {
    fragment = base.substr(hash);
    base.erase(hash);
  }
  auto question = base.find('?');
  if (question != std::string::npos) {
    for (const std::string& pair : splitText(base.substr(question + 1), '&')) {
      std::string key = pair.substr(0, pair.find('='));
      if (key == "lmv_host") return url;
    }
  }
  std::string separator = question == std::string::npos ? "?" : (endsWith(base, "?") || endsWith(base, "&") ? "" : "&");
  return base + separator + "lmv_host=title" + fragment;
}

std::vector<std::pair<long long, json>> titleHostMessages(const std::string& title) {
  std::vector<std::pair<long long, json>> out;
  if (!startsWith(title, kTitlePrefix)) return out;
  std::string rest = title.substr(4);
  auto colon = rest.find(':');
  if (colon == std::string::npos) return out;
  auto list = acceptOutsideJson(std::string_view(rest).substr(colon + 1), "AppSdk", "page message");
  if (!list || !list->is_array()) return out;
  for (const json& entry : *list) {
    if (!entry.is_object()) continue;
    auto i = entry.find("i");
    std::optional<long long> n = i == entry.end() ? std::nullopt : truncatedWhole(*i);
    if (!n) continue;
    out.emplace_back(*n, entry.contains("m") ? entry["m"] : json());
  }
  return out;
}

std::string titleHostAckScript(long long last) {
  return "window.__lumenviaSdk && window.__lumenviaSdk.ack && window.__lumenviaSdk.ack(" + std::to_string(last) + ")";
}

}  // namespace lv
