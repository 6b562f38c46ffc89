// The download policy of the settings store: data saving, download windows, the update
// interval, and a Wi-Fi or wired restriction checked by the route to the destination.
#include <gio/gio.h>

#include "core/gio_await.hpp"
#include "core/text.hpp"
#include "services/linux_configuration.hpp"
#include "utils/configuration_policy.hpp"
#include "utils/text_pattern.hpp"

namespace lv {

namespace {

// Stands for "the internet" when no destination is given: any public address reached through
// the default route (a literal, so no name lookup is needed).
constexpr const char* kInternetAddress = "1.1.1.1";
constexpr long long kLookupTimeoutMs = 10000;

std::string hostOf(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  if (uri) g_uri_unref(uri);
  if (host.empty()) throw std::runtime_error("no host in " + url);
  return host;
}

struct Address {
  std::string text;
  bool ipv6 = false;
};

Task<std::vector<Address>> lookUp(std::string host) {
  GResolver* resolver = g_resolver_get_default();
  CancelAfter limit(kLookupTimeoutMs);
  GAsyncResult* result = co_await GAsync([&](GAsyncReadyCallback cb, gpointer ud) {
    g_resolver_lookup_by_name_async(resolver, host.c_str(), limit.get(), cb, ud);
  });
  GError* error = nullptr;
  GList* found = g_resolver_lookup_by_name_finish(resolver, result, &error);
  g_object_unref(resolver);
  if (!found) {
    std::string reason = limit.fired() ? "timed out after 10 s" : error ? error->message : "no address";
    if (error) g_error_free(error);
    throw std::runtime_error("name lookup of " + host + " failed: " + reason);
  }
  std::vector<Address> addresses;
  for (GList* l = found; l; l = l->next) {
    auto* address = G_INET_ADDRESS(l->data);
    gchar* text = g_inet_address_to_string(address);
    addresses.push_back({text, g_inet_address_get_family(address) == G_SOCKET_FAMILY_IPV6});
    g_free(text);
  }
  g_resolver_free_addresses(found);
  co_return addresses;
}

}  // namespace

Task<bool> LinuxConfiguration::allowsDownload(bool checkInterval, std::optional<std::string> destination) {
  static const ordered_json none = ordered_json::object();
  auto stored = values.find("content_update_interval");
  const ordered_json& policy = stored != values.end() && stored->is_object() ? *stored : none;

  long long interval = 0;
  if (auto it = policy.find("interval"); it != policy.end()) interval = parseStrictInt(textForm(*it)).value_or(0);
  if (auto it = policy.find("data_saving_mode"); it != policy.end() && it->is_boolean() && it->get<bool>())
    co_return false;
  ordered_json windows = ordered_json::array();
  if (auto it = policy.find("schedule"); it != policy.end() && !it->is_null()) windows = *it;
  WallTime now = clock();
  if (!inConfigurationWindow(windows, now)) co_return false;
  if (checkInterval && lastContentUpdate) {
    int64_t elapsedSeconds = (Clock::instance().monotonicMicros() - *lastContentUpdate) / 1'000'000;
    if (elapsedSeconds < interval) co_return false;
  }
  std::string restriction;
  if (auto it = policy.find("download_restrictions"); it != policy.end() && it->is_string())
    restriction = it->get<std::string>();
  if (restriction != "wifi" && restriction != "wired") co_return true;
  co_return co_await routeMatches(restriction, destination);
}

Task<bool> LinuxConfiguration::routeMatches(std::string restriction, std::optional<std::string> destination) {
  static const TextPattern device(R"(\bdev\s+(\S+))");
  std::string wantedType = restriction == "wifi" ? "wifi" : "ethernet";
  std::string host = destination ? hostOf(*destination) : kInternetAddress;
  std::vector<Address> addresses = co_await lookUp(host);
  bool passed = false;
  for (const auto& address : addresses) {
    std::vector<std::string> routeArgs;
    if (address.ipv6) routeArgs.push_back("-6");
    routeArgs.insert(routeArgs.end(), {"route", "get", address.text});
    std::string route;
    bool routed = true;
    try {
      route = co_await run("ip", std::move(routeArgs));
    } catch (...) {
      routed = false;  // this address has no route; the others may
    }
    if (!routed) continue;
    auto m = device.search(route);
    if (!m) continue;
    std::vector<std::string> typeArgs{"-g", "GENERAL.TYPE", "device", "show", *(*m)[1]};
    std::string type = trim(co_await run("nmcli", std::move(typeArgs)));
    if (type != wantedType) co_return false;
    passed = true;
  }
  co_return passed;
}

}  // namespace lv
