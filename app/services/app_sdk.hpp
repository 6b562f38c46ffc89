// The page SDK bridge: how web content (web-app pages in zones and hidden plugin pages) talks
// to the player.
//
// Pages send JSON messages marked "__lumenvia": 1 ("hello", "call"); the player answers by
// running "window.__lumenviaSdk.receive(<message as a JSON string>)" in the page. The
// controller keeps the registered pages (hosts), welcomes them, carries out their calls,
// queues their events and attribute reports for the CMS, and pushes attribute changes back to
// every greeted page. Web-app pages reach it through their document title ("lqa:" channel).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace lv {

// What the player gives the page SDK; the player model fills every hook.
struct AppSdkEnvironment {
  std::function<std::string()> playerId;
  std::function<std::string()> playerName;
  std::function<std::string()> playerVersion;
  std::function<std::vector<std::string>()> tags;
  std::function<json()> location;  // {"lat", "lng", "src"} or null
  std::function<void(const ordered_json& message)> publish;  // keys keep their order
  std::function<bool()> isConnected;
  std::function<void()> stopCurrentCampaign;
  // True when the name fired at least one interactivity.
  std::function<bool(const std::string& name, const json& payload)> triggerInteractivity;
};

// What a page is being played as (handed to the page in its welcome).
struct AppPlayback {
  std::optional<std::string> campaignId;
  std::optional<std::string> campaignName;
  std::vector<std::string> tags;
  std::optional<long long> duration;  // whole seconds
  std::string reasonType;             // "time" for zone pages, "plugin" for plugins
  WallTime reasonTime;
};

struct AppSdkSize {
  double height = 0;
  double width = 0;
};

// One page that speaks the SDK, built by its owner (the web view element or the plugin manager).
struct AppSdkHost {
  std::function<void(const json& attributes)> attributeSink;  // unset: the controller stores them
  std::string instanceId;
  std::function<void(const std::string& script)> runJs;  // does nothing while the page is not ready
  std::function<AppPlayback()> playback;
  std::function<std::optional<AppSdkSize>()> size;
  std::function<bool()> visible;
  std::function<void(long long value, bool flag)> stop;
  bool greeted = false;
  bool stopRequested = false;

  std::string attributeSource() const { return "app:" + instanceId; }

  // Adds "__lumenvia": 1 and hands the message to the page.
  void post(ordered_json message) const;
  // {"type": "state", "state": state}, only once the page has said hello.
  void sendState(const ordered_json& state) const;
  void sendResult(long long id, const json& value) const;
  void sendError(long long id, const std::string& text) const;
};

using AppSdkHostPtr = std::shared_ptr<AppSdkHost>;

class AppSdkController {
 public:
  static constexpr size_t kMaxQueuedEvents = 200;
  static constexpr size_t kMaxEventsPerHour = 200;
  static constexpr Millis kReportDelay{5000};
  // A registered page's messages are carried out at most kMessagesPerWindow in each window of
  // kMessageWindow (a thousand a second), so no page holds up the player however much it
  // sends at once; the rest wait in order, at most kMostWaitingMessages of them. Messages past
  // that are not taken (the page keeps them and sends them again).
  static constexpr size_t kMessagesPerWindow = 50;
  static constexpr Millis kMessageWindow{50};
  static constexpr size_t kMostWaitingMessages = 25000;

  static AppSdkController& instance();
  AppSdkController() = default;
  AppSdkController(const AppSdkController&) = delete;
  AppSdkController& operator=(const AppSdkController&) = delete;

  std::optional<AppSdkEnvironment> environment;
  std::set<AppSdkHostPtr> hosts;
  std::vector<ordered_json> eventQueue;
  std::vector<WallTime> eventTimes;
  std::map<std::string, ordered_json> pendingAttributeReports;
  TimerPtr reportTimer;
  bool attributesSubscribed = false;

  void registerHost(AppSdkHostPtr host);
  void unregisterHost(const AppSdkHostPtr& host);
  // One message from the page: a JSON text or an already decoded value. False when the message
  // was not taken because too many of that page's messages wait already.
  bool onPageMessage(AppSdkHost& host, const std::string& text);
  bool onPageMessage(AppSdkHost& host, json message);
  // Messages of the page taken but not carried out yet.
  size_t waitingMessages(const AppSdkHost& host) const;
  // Publishes queued events, then (unless the report delay runs) the attribute reports,
  // while an environment is installed and connected.
  void flush();

  ordered_json welcome(const AppSdkHost& host) const;
  ordered_json playbackInfo(const AppSdkHost& host) const;
  void takeAttributes(const std::string& instanceId, const std::string& source, const json& values);

  // Tests: forget hosts, queues, timers and the environment.
  void resetForTests();

 private:
  void call(AppSdkHost& host, const std::string& method, const json& args, std::optional<long long> id);
  void sendEvent(AppSdkHost& host, const json& args);
  void setAttributes(AppSdkHost& host, const json& values, std::optional<long long> id);
  void onAttributesChanged();
  void _carryOut(AppSdkHost& host, json message);
  void _drainInbox(const AppSdkHost* key);
  uint64_t attributesListener_ = 0;

  // A registered page's messages in the current window of its budget.
  struct PageInbox {
    AppSdkHostPtr host;  // kept, so that attribute writes of a page that went away still count
    std::deque<json> waiting;
    size_t carriedOutInWindow = 0;
    TimerPtr windowTimer;
  };
  std::map<const AppSdkHost*, PageInbox> inboxes_;
};

// The web-app title channel.
// A page whose URL has the path segment "web-app-instance-offline" followed by a further,
// non-blank segment: that segment (trimmed) is its instance id.
std::optional<std::string> webAppInstanceIdOf(const std::string& url);
// The URL with the query parameter "lmv_host=title" added (unchanged when it has the parameter
// already or cannot be parsed).
std::string titleHostUrl(const std::string& url);
// The messages carried by a title "lqa:<counter>:[{"i": n, "m": message}, ...]", in order.
std::vector<std::pair<long long, json>> titleHostMessages(const std::string& title);
// The same in two steps, so that a long title's JSON can be read off the main loop: the JSON
// text after "lqa:<counter>:" (none when the title is not one), and the messages of its
// value, moved out of it.
std::optional<std::string_view> titleHostText(const std::string& title);
std::vector<std::pair<long long, json>> titleHostMessagesOf(json& list);
// The script that acknowledges the messages up to `last` in a web-app page.
std::string titleHostAckScript(long long last);

}  // namespace lv
