// What a web page element keeps and does, apart from drawing: the browser view, the retry of
// a page that failed to load, the page SDK host of a web-app page, and the frozen-page watch
// (a frame counter read every 10 s that reloads a stuck page and, when that does not help,
// restarts the player or reboots the device).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json_decoding.hpp"
#include "core/notifier.hpp"
#include "core/task.hpp"
#include "platform/web_view.hpp"
#include "services/app_sdk.hpp"
#include "utils/web_page_retry.hpp"
#include "utils/web_stall_policy.hpp"

namespace lv {

class LinuxWebViewState : public Notifier, public std::enable_shared_from_this<LinuxWebViewState> {
 public:
  using PlaybackProvider = std::function<AppPlayback()>;
  using StopCallback = std::function<void(long long value, bool flag)>;
  // Told when the page could not be shown to its end: its web process was ended for the
  // memory it held.
  using EndedCallback = std::function<void()>;

  static constexpr Millis kRetryPeriod{5000};
  static constexpr Millis kFrozenCheckPeriod{10000};
  static constexpr Millis kLoadTimeout{4000};
  static constexpr Millis kFrameScriptTimeout{5000};
  static constexpr const char* kRestartAtKey = "linux_web_stall_restart_at";
  static constexpr const char* kRebootAtKey = "linux_web_stall_reboot_at";
  // The frame counter: installed by the first script in each document, read by the second.
  static const char* const kFrameCounterScript;
  static const char* const kFrameCounterReadScript;

  // How the process ends when a frozen page asks for a restart (tests replace it).
  static std::function<void(int status)> exitProcess;

  LinuxWebViewState(std::string url, PlaybackProvider playback, StopCallback onStop, EndedCallback onEnded = {});
  ~LinuxWebViewState() override;

  // Attaches the SDK host and starts the browser; listeners hear of every change of what the
  // element shows (ready, a load's end, failed, the page's first SDK message).
  void start();
  // The same element shows another page.
  void setUrl(std::string url);
  // The element leaves: the SDK host goes, timers stop, the browser is disposed.
  void dispose();
  // The element's area was laid out at this size.
  void laidOut(double width, double height);

  const std::string& url() const { return url_; }
  // The page URL actually loaded (the title channel added for a web-app page with a provider).
  std::string pageUrl() const;
  bool ready() const { return controller_.ready(); }
  bool failed() const { return failed_; }
  // The page's server answered its main document with an HTTP error status (400 and above):
  // the view shows what the server sent, but that is not the page.
  bool answeredError() const { return documentStatus_ >= 400; }
  // The page's script has sent the player a page SDK message since the page was set.
  bool spoke() const { return spoke_; }
  bool gone() const { return disposed_; }
  WebViewController& controller() { return controller_; }
  const AppSdkHostPtr& sdkHost() const { return sdkHost_; }
  long long lastAckedSdkId() const { return lastAckedSdkId_; }
  const WebPageRetry& retry() const { return retry_; }
  const WebStallPolicy& stallPolicy() const { return stallPolicy_; }
  bool escalating() const { return escalating_; }
  bool framesSeen() const { return framesSeen_; }
  // Load ends seen so far, and the URL of the last one.
  int loadEnds() const { return loadEnds_; }
  const std::string& lastLoadEnd() const { return lastLoadEnd_; }

  // The timer callbacks, callable directly.
  void retryFailedPage();
  void checkFrozen();

 private:
  static Task<void> _initialize(std::shared_ptr<LinuxWebViewState> self);
  static Task<void> _retry(std::shared_ptr<LinuxWebViewState> self);
  static Task<void> _loadChangedUrl(std::shared_ptr<LinuxWebViewState> self, std::string url);
  static Task<void> _checkFrozen(std::shared_ptr<LinuxWebViewState> self);
  static Task<void> _act(std::shared_ptr<LinuxWebViewState> self, WebStallAction action);
  static Task<void> _reload(std::shared_ptr<LinuxWebViewState> self);
  static std::optional<WallTime> _readTime(const std::string& key);
  static Task<void> _report(std::string message, std::string level, std::optional<std::string> incident);

  void _onTitle(const std::string& title);
  static Task<void> _takeTitleMessages(std::weak_ptr<LinuxWebViewState> weak, AppSdkHostPtr host,
                                       Future<std::shared_ptr<JsonReading>> read, bool large);
  void _onLoadEnd(const std::string& url);
  void _attachSdk();
  void _detachSdk();
  void _logOriginRefusal(const std::string& title);
  bool _onSdkOrigin() const;
  void _followSdkOrigin(const std::string& loadedUrl);
  void _log(const std::string& message, const std::string& level);

  std::string url_;
  PlaybackProvider playback_;
  StopCallback onStop_;
  EndedCallback onEnded_;
  WebViewController controller_;
  ListenerHandle controllerListener_;
  WebPageRetry retry_;
  WebStallPolicy stallPolicy_;
  TimerPtr retryTimer_;
  TimerPtr frozenTimer_;
  bool retrying_ = false;
  bool failed_ = false;
  bool spoke_ = false;
  bool checkInProgress_ = false;
  bool escalating_ = false;
  bool framesSeen_ = false;
  bool scriptUnanswered_ = false;  // the last check's script got no answer in time
  bool disposed_ = false;
  AppSdkHostPtr sdkHost_;
  long long lastAckedSdkId_ = 0;
  // The page's message titles, read in the order they came; a long one off the main loop.
  OrderedJsonReader titleReader_;
  std::string originRefusalLoggedFor_;  // the page whose SDK messages from elsewhere were logged
  std::optional<AppSdkSize> lastSize_;
  int loadEnds_ = 0;
  std::string lastLoadEnd_;
  int documentStatus_ = 0;  // of the last load end
};

}  // namespace lv
