#include "widgets/linux_web_view_state.hpp"

#include <cmath>
#include <iostream>

#include "core/text.hpp"
#include "core/timed_wait.hpp"
#include "services/linux_configuration.hpp"
#include "utils/outside_json.hpp"
#include "utils/page_origin.hpp"

namespace lv {

namespace {
void recoveryConsole(const std::string& line) { std::cout << "[WEB_RECOVERY] " << line << std::endl; }

}  // namespace

std::function<void(int status)> LinuxWebViewState::exitProcess = [](int status) { std::exit(status); };

LinuxWebViewState::LinuxWebViewState(std::string url, PlaybackProvider playback, StopCallback onStop,
                                     EndedCallback onEnded)
    : url_(std::move(url)), playback_(std::move(playback)), onStop_(std::move(onStop)), onEnded_(std::move(onEnded)) {}

LinuxWebViewState::~LinuxWebViewState() { dispose(); }

std::string LinuxWebViewState::pageUrl() const {
  if (playback_ && webAppInstanceIdOf(url_)) return titleHostUrl(url_);
  return url_;
}

void LinuxWebViewState::start() {
  std::weak_ptr<LinuxWebViewState> weak = weak_from_this();
  controller_.onTitleChanged([weak](const std::string& title) {
    if (auto self = weak.lock()) self->_onTitle(title);
  });
  controller_.onLoadEnd([weak](const std::string& url) {
    if (auto self = weak.lock()) self->_onLoadEnd(url);
  });
  controllerListener_ = ListenerHandle(controller_, [this] { notifyListeners(); });
  _attachSdk();
  spawn(_initialize(shared_from_this()), "web view initialization");
}

Task<void> LinuxWebViewState::_initialize(std::shared_ptr<LinuxWebViewState> self) {
  try {
    co_await self->controller_.initialize(self->pageUrl());
  } catch (...) {
    if (!self->disposed_) recoveryConsole("browser initialization failed: " + describeError(std::current_exception()));
    co_return;
  }
  if (self->disposed_) co_return;
  recoveryConsole("browser ready");
  std::weak_ptr<LinuxWebViewState> weak = self;
  self->retryTimer_ = Clock::instance().periodic(kRetryPeriod, [weak] {
    if (auto s = weak.lock()) s->retryFailedPage();
  });
  self->stallPolicy_.reset(Clock::instance().now());
  self->frozenTimer_ = Clock::instance().periodic(kFrozenCheckPeriod, [weak] {
    if (auto s = weak.lock()) s->checkFrozen();
  });
  self->retryFailedPage();
}

void LinuxWebViewState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  _detachSdk();
  retryTimer_.reset();
  frozenTimer_.reset();
  controllerListener_.reset();
  controller_.dispose();
}

void LinuxWebViewState::_log(const std::string& message, const std::string& level) {
  auto& hook = LinuxConfiguration::instance().onLog;
  if (hook) runGuarded([&] { hook(message, level); }, "web view log");
}

// ---------------------------------------------------------------- loads and retries

void LinuxWebViewState::_onLoadEnd(const std::string& url) {
  if (disposed_) return;
  ++loadEnds_;
  lastLoadEnd_ = url;
  lastAckedSdkId_ = 0;
  documentStatus_ = controller_.mainDocumentStatus();
  if (url.rfind(kLoadFailedPrefix, 0) == 0) {
    if (url == std::string(kLoadFailedPrefix) + kProcessMemoryFailure) {
      recoveryConsole("page ended: its web process held too much memory");
      _log("Web page ended: its web process held more memory than pages may hold", "warning");
      if (onEnded_) runGuarded([&] { onEnded_(); }, "web page ended");
    }
    if (!failed_) {
      recoveryConsole("failed page detected");
      _log("Web page connection failed; automatic retry active", "warning");
    }
    failed_ = true;
    notifyListeners();
    retryFailedPage();
    return;
  }
  if (failed_) {
    recoveryConsole("page recovered");
    _log("Web page recovered", "info");
    failed_ = false;
  }
  notifyListeners();  // the page shows
  retry_.recovered();
  if (!stallPolicy_.reloaded) stallPolicy_.reset(Clock::instance().now());
  _followSdkOrigin(url);
}

void LinuxWebViewState::retryFailedPage() {
  if (disposed_ || !controller_.ready() || retrying_ || !failed_) return;
  WallTime now = Clock::instance().now();
  if (!retry_.shouldRetry(now)) return;
  retry_.attempted(now);
  retrying_ = true;
  recoveryConsole("retrying failed page");
  spawn(_retry(shared_from_this()), "web page retry");
}

Task<void> LinuxWebViewState::_retry(std::shared_ptr<LinuxWebViewState> self) {
  try {
    co_await awaitWithin(self->controller_.loadUrl(self->pageUrl()), kLoadTimeout);
  } catch (...) {
    recoveryConsole("retry unavailable: " + describeError(std::current_exception()));
  }
  self->retrying_ = false;
}

void LinuxWebViewState::setUrl(std::string url) {
  if (disposed_ || url == url_) return;
  _detachSdk();
  url_ = std::move(url);
  _attachSdk();
  failed_ = false;
  spoke_ = false;
  retry_.recovered();
  stallPolicy_.reset(Clock::instance().now());
  notifyListeners();
  spawn(_loadChangedUrl(shared_from_this(), pageUrl()), "web view url change");
}

Task<void> LinuxWebViewState::_loadChangedUrl(std::shared_ptr<LinuxWebViewState> self, std::string url) {
  try {
    co_await self->controller_.whenReady();
    if (self->disposed_) co_return;
    co_await self->controller_.loadUrl(url);
  } catch (...) {
    if (!self->disposed_) recoveryConsole("updated page load failed: " + describeError(std::current_exception()));
  }
}

// ---------------------------------------------------------------- page SDK

// The page SDK speaks only with documents of the configured page's origin: a page that
// navigates elsewhere loses its host (a new one greets afresh when it comes back), and titles
// and scripts are taken and run only while the document on screen is of that origin.
bool LinuxWebViewState::_onSdkOrigin() const { return sameOrigin(controller_.currentUrl(), pageUrl()); }

void LinuxWebViewState::_followSdkOrigin(const std::string& loadedUrl) {
  if (!sameOrigin(loadedUrl, pageUrl()))
    _detachSdk();
  else if (!sdkHost_)
    _attachSdk();
}

void LinuxWebViewState::_attachSdk() {
  std::optional<std::string> instance = webAppInstanceIdOf(url_);
  if (!instance || !playback_ || disposed_) return;
  auto host = std::make_shared<AppSdkHost>();
  host->instanceId = *instance;
  std::weak_ptr<LinuxWebViewState> weak = weak_from_this();
  host->runJs = [weak](const std::string& script) {
    auto self = weak.lock();
    if (!self || self->disposed_ || !self->controller_.ready() || !self->_onSdkOrigin()) return;
    spawn(settle(self->controller_.runJavaScript(script)), "page SDK script");
  };
  host->playback = playback_;
  host->size = [weak]() -> std::optional<AppSdkSize> {
    auto self = weak.lock();
    return self ? self->lastSize_ : std::nullopt;
  };
  host->visible = [] { return true; };
  StopCallback onStop = onStop_;
  host->stop = [onStop](long long value, bool flag) {
    if (onStop) onStop(value, flag);
  };
  sdkHost_ = host;
  lastAckedSdkId_ = 0;
  AppSdkController::instance().registerHost(host);
}

// Once per page, so that an operator sees why a page that navigated elsewhere went silent.
void LinuxWebViewState::_logOriginRefusal(const std::string& title) {
  if (!startsWith(title, "lqa:") || !webAppInstanceIdOf(url_) || originRefusalLoggedFor_ == url_) return;
  originRefusalLoggedFor_ = url_;
  _log("Page SDK messages refused: " + pageMovedText(controller_.currentUrl(), pageUrl()), "warning");
}

void LinuxWebViewState::_detachSdk() {
  if (!sdkHost_) return;
  AppSdkController::instance().unregisterHost(sdkHost_);
  sdkHost_.reset();
}

void LinuxWebViewState::_onTitle(const std::string& title) {
  if (disposed_) return;
  if (!_onSdkOrigin()) {
    _logOriginRefusal(title);
    return;
  }
  if (!sdkHost_) return;
  std::optional<std::string_view> text = titleHostText(title);
  if (!text) return;
  const bool large = text->size() >= OrderedJsonReader::kOffLoopBytes;
  spawn(_takeTitleMessages(weak_from_this(), sdkHost_, titleReader_.read(shareText(std::string(*text))), large), "page SDK title");
}

Task<void> LinuxWebViewState::_takeTitleMessages(std::weak_ptr<LinuxWebViewState> weak, AppSdkHostPtr host,
                                                 Future<std::shared_ptr<JsonReading>> read, bool large) {
  std::shared_ptr<JsonReading> reading = co_await read;
  auto self = weak.lock();
  // A title of a page that has gone, or been loaded anew, meanwhile counts no more.
  if (!self || self->disposed_ || self->sdkHost_ != host) co_return;
  std::optional<json> list = acceptOutsideReading(*reading, "AppSdk", "page message");
  if (!list) co_return;
  auto messages = titleHostMessagesOf(*list);
  if (large) releaseOffLoop(std::move(*list));
  if (messages.empty()) co_return;
  if (!self->spoke_) {
    // A page whose script talks to the player is on screen, also before its load has ended.
    self->spoke_ = true;
    self->notifyListeners();
  }
  for (auto& [number, message] : messages) {
    if (number <= self->lastAckedSdkId_) continue;
    const long long before = self->lastAckedSdkId_;
    self->lastAckedSdkId_ = number;
    if (!AppSdkController::instance().onPageMessage(*host, std::move(message))) {
      self->lastAckedSdkId_ = before;  // not taken: the page keeps it and sends it again
      break;
    }
  }
  host->runJs(titleHostAckScript(self->lastAckedSdkId_));
}

void LinuxWebViewState::laidOut(double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height)) return;
  if (lastSize_ && lastSize_->width == width && lastSize_->height == height) return;
  lastSize_ = AppSdkSize{height, width};
  if (!sdkHost_) return;
  ordered_json size;
  size["width"] = std::llround(width);
  size["height"] = std::llround(height);
  ordered_json state;
  state["size"] = size;
  sdkHost_->sendState(state);
}

}  // namespace lv
