// The frozen-page watch of a web page element.
#include <iostream>
#include <limits>

#include "core/timed_wait.hpp"
#include "core/time_format.hpp"
#include "platform/preferences.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_diagnostics.hpp"
#include "widgets/linux_web_view_state.hpp"

namespace lv {

namespace {
void stallConsole(const std::string& line) { std::cout << "[WEB_RECOVERY] " << line << std::endl; }


// Milliseconds since the epoch that a date-time can hold (years 0..9999, roughly).
constexpr long long kMaxStoredMillis = 253'402'300'799'000LL;
}  // namespace

// The counter takes one animation frame a second: a page stuck in its script or its rendering
// still stops it, while a callback on every frame would make the engine render the page 60
// times a second and grow the web process by some 10 MiB for every hour the page is on screen.
const char* const LinuxWebViewState::kFrameCounterScript =
    "(function(){var w=window;if(!w.__lmvFrames){w.__lmvFrames=1;var t=function(){w.__lmvFrames++;"
    "w.setTimeout(function(){w.requestAnimationFrame(t);},1000);};w.requestAnimationFrame(t);}"
    "return w.__lmvFrames+'|'+document.visibilityState;})()";
// Holds no function: the engine keeps some memory for every evaluated script that defines one
// (about 4-7 KiB in the web process until a full collection), and this one runs every 10 s for
// as long as the page is kept.
const char* const LinuxWebViewState::kFrameCounterReadScript = "(window.__lmvFrames||0)+'|'+document.visibilityState";

namespace {
// "<count>|<visibility>" of a frame counter script's answer.
bool counterRunning(const json& result) { return result.is_string() && result.get<std::string>().rfind("0|", 0) != 0; }
}  // namespace

void LinuxWebViewState::checkFrozen() {
  if (disposed_ || !controller_.ready() || failed_ || checkInProgress_ || escalating_) return;
  checkInProgress_ = true;
  spawn(_checkFrozen(shared_from_this()), "frozen-page check");
}

Task<void> LinuxWebViewState::_checkFrozen(std::shared_ptr<LinuxWebViewState> self) {
  std::optional<std::string> signature;
  bool visible = true;
  self->scriptUnanswered_ = false;
  try {
    json result = co_await self->controller_.evaluateJavaScript(kFrameCounterReadScript, kFrameScriptTimeout);
    // A document without the counter yet (new, or loaded again) has it installed now.
    if (!self->disposed_ && !counterRunning(result))
      result = co_await self->controller_.evaluateJavaScript(kFrameCounterScript, kFrameScriptTimeout);
    if (result.is_string()) {
      std::string text = result.get<std::string>();
      if (auto bar = text.find('|'); bar != std::string::npos) {
        signature = text.substr(0, bar);
        visible = text.substr(text.rfind('|') + 1) != "hidden";
      }
    }
  } catch (const JavaScriptError& e) {
    self->scriptUnanswered_ = e.timedOut();
  } catch (...) {
  }
  if (self->disposed_) {
    self->checkInProgress_ = false;
    co_return;
  }
  if (signature) self->framesSeen_ = true;
  if (!self->framesSeen_) {
    self->checkInProgress_ = false;
    co_return;
  }
  try {
    bool reloadedBefore = self->stallPolicy_.reloaded;
    WallTime now = Clock::instance().now();
    std::optional<WallTime> restartAt = _readTime(kRestartAtKey);
    std::optional<WallTime> rebootAt = _readTime(kRebootAtKey);
    WebStallAction action = self->stallPolicy_.sample(signature, rebootAt, restartAt, now, visible);
    if (reloadedBefore && !self->stallPolicy_.reloaded) {
      stallConsole("frozen page moving again");
      spawn(_report("Screen content is moving again after an automatic reload", "info", std::nullopt));
    }
    co_await _act(self, action);
  } catch (...) {
    self->checkInProgress_ = false;
    throw;
  }
  self->checkInProgress_ = false;
}

// A stored value that names no date-time counts as none: failing the check instead would stop
// the watch for good, since every later check reads the same value.
std::optional<WallTime> LinuxWebViewState::_readTime(const std::string& key) {
  auto& prefs = Preferences::instance();
  if (!prefs.containsKey(key)) return std::nullopt;
  std::optional<long long> ms = prefs.getInt(key);
  if (!ms || *ms < -kMaxStoredMillis || *ms > kMaxStoredMillis) return std::nullopt;
  return fromMillis(*ms);
}

Task<void> LinuxWebViewState::_report(std::string message, std::string level, std::optional<std::string> incident) {
  DiagnosticsDetails details;
  details.incident = std::move(incident);
  try {
    co_await LinuxDiagnostics::instance().record(message, level, details);
  } catch (...) {
  }
}

Task<void> LinuxWebViewState::_act(std::shared_ptr<LinuxWebViewState> self, WebStallAction action) {
  switch (action) {
    case WebStallAction::none:
      co_return;
    case WebStallAction::reload:
      stallConsole("page froze, reloading");
      spawn(_report("Screen content froze; reloading the page automatically", "warning", std::string("web_stall")));
      co_await _reload(self);
      co_return;
    case WebStallAction::restartPlayer:
      self->escalating_ = true;
      stallConsole("still frozen after a reload, restarting the player");
      Preferences::instance().setInt(kRestartAtKey, nowMillis());
      co_await _report("Screen content froze again after a reload; restarting the player", "error",
                       std::string("web_stall"));
      exitProcess(1);
      co_return;
    case WebStallAction::reboot: {
      self->escalating_ = true;
      stallConsole("still frozen after a restart, rebooting");
      Preferences::instance().setInt(kRebootAtKey, nowMillis());
      co_await _report("Screen content froze again after a restart; rebooting the screen", "error",
                       std::string("web_stall"));
      ProcessRequest request;
      request.argv = {"systemctl", "--no-ask-password", "reboot"};
      // The time of this reboot must outlive it, or the next start reboots again at once.
      Preferences::instance().flush();
      ProcessResult result = co_await ProcessRunner::instance().run(request);
      if (!result.ok()) {
        stallConsole("reboot refused: " + (result.stderrText.empty() ? result.error : result.stderrText));
        exitProcess(1);
      }
      co_return;
    }
  }
}

// A page whose script did not answer holds its web process in that script: the process would
// never take the load, so the page is loaded again in a new one.
Task<void> LinuxWebViewState::_reload(std::shared_ptr<LinuxWebViewState> self) {
  try {
    // Not a conditional expression: in a coroutine GCC 12 evaluates both of its arms.
    Future<void> load;
    if (self->scriptUnanswered_)
      load = self->controller_.loadUrlInNewProcess(self->pageUrl());
    else
      load = self->controller_.loadUrl(self->pageUrl());
    co_await awaitWithin(std::move(load), kLoadTimeout);
  } catch (...) {
    stallConsole("reload unavailable: " + describeError(std::current_exception()));
  }
}

}  // namespace lv
