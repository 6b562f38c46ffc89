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

std::optional<std::string_view> titleHostText(const std::string& title) {
  if (!startsWith(title, kTitlePrefix)) return std::nullopt;
  std::string_view rest = std::string_view(title).substr(std::string_view(kTitlePrefix).size());
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return rest.substr(colon + 1);
}

std::vector<std::pair<long long, json>> titleHostMessagesOf(json& list) {
  std::vector<std::pair<long long, json>> out;
  if (!list.is_array()) return out;
  for (json& entry : list) {
    if (!entry.is_object()) continue;
    auto i = entry.find("i");
    std::optional<long long> n = i == entry.end() ? std::nullopt : truncatedWhole(*i);
    if (!n) continue;
    auto m = entry.find("m");
    out.emplace_back(*n, m == entry.end() ? json() : std::move(*m));
  }
  return out;
}

std::vector<std::pair<long long, json>> titleHostMessages(const std::string& title) {
  std::optional<std::string_view> text = titleHostText(title);
  if (!text) return {};
  auto list = acceptOutsideJson(*text, "AppSdk", "page message");
  return list ? titleHostMessagesOf(*list) : std::vector<std::pair<long long, json>>{};
}

std::string titleHostAckScript(long long last) {
  return "window.__lumenviaSdk && window.__lumenviaSdk.ack && window.__lumenviaSdk.ack(" + std::to_string(last) + ")";
}

}  // namespace lv
