// Hidden web plugins: pages listed by the CMS that run invisibly inside a wrapper page of the
// player's own. The wrapper relays the plugin's messages through its title ("lqp:"); this
// manager turns them into attribute reports, error reports and page SDK traffic, and reloads
// every plugin once a day.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/json_decoding.hpp"
#include "core/notifier.hpp"
#include "services/app_sdk.hpp"

namespace lv {

struct PluginSpec {
  std::string instanceId;
  std::string url;
  std::string version;

  static std::vector<PluginSpec> listFrom(const json& data);
  bool operator==(const PluginSpec&) const = default;
};

class LinuxPlugins : public Notifier {
 public:
  static constexpr Millis kReportDelay{5000};
  static constexpr Millis kReportRetry{30000};
  static constexpr Millis kDailyReload{86'400'000};

  static LinuxPlugins& instance();

  std::vector<PluginSpec> specs;
  std::function<void(const std::string&)> publish;
  std::function<bool()> isConnected;
  std::map<std::string, ordered_json> pendingReports;
  TimerPtr reportTimer;
  TimerPtr dailyTimer;
  int generation = 0;
  std::map<std::string, AppSdkHostPtr> hosts;
  std::map<std::string, long long> lastAckedSdkId;
  std::map<std::string, std::function<void(const std::string&)>> runJs;
  // Each view's titles, read in the order they came; a long one off the main loop.
  std::map<std::string, std::shared_ptr<OrderedJsonReader>> titleReaders;

  void update(const json& data);
  static std::string wrapperUrl(const std::string& url);

  void attachView(const std::string& instanceId, std::function<void(const std::string&)> run);
  void detachView(const std::string& instanceId);
  void pageLoaded(const std::string& instanceId);
  void onTitle(const std::string& instanceId, const std::string& title);

  void acceptAttributes(const std::string& instanceId, const json& values);
  void flushReports();
  static std::optional<json> parseTitle(const std::string& title);
  static Task<void> _takeTitle(std::string instanceId, std::weak_ptr<OrderedJsonReader> reader,
                               Future<std::shared_ptr<JsonReading>> read, bool large);
  // Both take what they hand on out of the message rather than copy it.
  void _handleSdk(const std::string& instanceId, json& sdk);
  void _handlePluginMessage(const std::string& instanceId, json& message);

  // Tests: forget the list, views, reports and timers.
  void resetForTests();
};

}  // namespace lv
