// The kiosk runtime's intake: start, resuming the stored schedule, kiosk messages, the tick.
#include "services/linux_kiosk_campaign.hpp"

#include <algorithm>

#include "core/ordered_text_work.hpp"
#include "core/worker_release.hpp"
#include "services/linux_diagnostics.hpp"
#include "utils/debug_log.hpp"

namespace lv {

KioskCampaignService& KioskCampaignService::instance() {
  static KioskCampaignService* k = new KioskCampaignService(KioskCache::standard());
  return *k;
}

KioskCampaignService::KioskCampaignService(KioskCache c) : cache(std::move(c)), lastStateAt(Clock::instance().now()) {}

KioskCampaignService::~KioskCampaignService() {
  dispose();
  *alive_ = false;
}

void KioskCampaignService::start(const std::string& playerCode) {
  if (started_ && playerCode_ == playerCode) return;  // already running for this code
  playerCode_ = playerCode;
  started_ = true;
  ++starts_;
  _startTick();
}

void KioskCampaignService::_startTick() {
  if (tickTimer || disposed) return;
  tickTimer = Clock::instance().periodic(kTickPeriod, [this] { _tick(); });
}

bool KioskCampaignService::ownsScreen() const {
  if (!current || currentBreak) return false;
  return !backoffUntil || now() > *backoffUntil;
}

bool KioskCampaignService::showing() const { return pagesOnScreen_ > 0 && ownsScreen(); }

void KioskCampaignService::pageOnScreen(bool shown) {
  const bool before = showing();
  const bool cameOn = shown && pagesOnScreen_ == 0;
  pagesOnScreen_ = std::max(0, pagesOnScreen_ + (shown ? 1 : -1));
  if (cameOn) {
    pageState = KioskPageState::none;
    lastStateAt = now();
  }
  if (showing() != before) notifyListeners();
}

void KioskCampaignService::dispose() {
  disposed = true;
  if (tickTimer) tickTimer->cancel();
  if (retryTimer) retryTimer->cancel();
  tickTimer.reset();
  retryTimer.reset();
}

void KioskCampaignService::_log(const std::string& line) {
  (void)debugLog("Kiosk", line);
  try {
    (void)LinuxDiagnostics::instance().record("Kiosk: " + line, "info");
  } catch (...) {
  }
}

// ---------------------------------------------------------------- restore

Future<void> KioskCampaignService::restore() { return launch(_restore()); }

Task<void> KioskCampaignService::_restore() {
  if (current) co_return;
  Future<std::optional<KioskStoredSchedule>> read = cache.readStoredSchedule();
  std::optional<KioskStoredSchedule> stored = co_await read;
  if (!stored || (stored->set.campaigns.empty() && stored->set.approvals.empty())) {
    releaseOnWorker(std::move(stored));
    co_return;
  }
  // A message taken in meanwhile is newer than what was stored.
  if (current || disposed || lastMessage) {
    releaseOnWorker(std::move(stored));
    co_return;
  }
  releaseOnWorker(std::exchange(schedule, std::move(stored->set)));
  ++scheduleGeneration;
  releaseOffLoop(std::exchange(scheduleText, std::move(stored->text)));
  _updatePrompt();
  if (schedule.campaigns.empty()) {
    _startTick();
    co_return;
  }
  size_t ready = 0;
  for (const auto& id : stored->storedVersionIds) {
    readyVersionIds.insert(id);
    ++ready;
  }
  releaseOnWorker(std::move(stored));
  _log("resuming cached schedule: " + std::to_string(schedule.campaigns.size()) + " campaign(s)");
  if (schedule.timeZone) co_await KioskClock::prepare(*schedule.timeZone, now());
  if (disposed) co_return;
  _startTick();
  _evaluate();
  if (ready < schedule.campaigns.size()) retryDownloadAt = now();
}

// The schedule in force, stored as the text made when it was read, off the main loop; encoded
// here only when no text was made for it.
Future<void> KioskCampaignService::_saveSchedule() {
  if (!scheduleText) scheduleText = shareText(KioskCache::scheduleText(schedule));
  return cache.saveScheduleText(scheduleText);
}

// ---------------------------------------------------------------- messages

namespace {
// A kiosk message as read: its schedule set and the text that set is stored as.
struct KioskIntake {
  std::optional<KioskMessage> message;
  SharedText stored;
};
using KioskReading = std::shared_ptr<KioskIntake>;

// Kiosk texts, read one after another and handed back in the order they came; a long one on a
// worker thread, where its set is also encoded for storage and what its reading built is let go of.
Future<KioskReading> readKioskMessage(SharedText text) {
  static OrderedTextWork work;
  auto reading = std::make_shared<KioskIntake>();
  Completer<KioskReading> done;
  Future<KioskReading> future = done.future();
  const std::size_t bytes = text->size();
  work.run(
      bytes,
      [reading, text = std::move(text)] {
        reading->message = KioskMessage::parse(*text);
        if (reading->message) reading->stored = shareText(KioskCache::scheduleText(reading->message->set));
      },
      [reading, done]() mutable { done.complete(std::move(reading)); });
  return future;
}
}  // namespace

Future<void> KioskCampaignService::handleMessage(SharedText text) { return launch(_handleMessage(std::move(text))); }

Task<void> KioskCampaignService::_handleMessage(SharedText text) {
  Future<KioskReading> read = readKioskMessage(text);
  KioskReading reading = co_await read;
  if (lastMessage && *text == *lastMessage) {
    releaseOnWorker(std::move(reading));
    co_return;
  }
  if (!reading->message) {
    _log("ignored an unreadable kiosk message");
    co_return;
  }
  releaseOffLoop(std::exchange(lastMessage, std::move(text)));
  releaseOnWorker(std::exchange(schedule, std::move(reading->message->set)));
  ++scheduleGeneration;
  releaseOffLoop(std::exchange(scheduleText, std::move(reading->stored)));
  releaseOnWorker(std::move(reading));
  lastSummary.clear();
  // Decisions made on this screen are few; the approvals listed may be many.
  for (auto it = decidedRequestIds.begin(); it != decidedRequestIds.end();) {
    const std::string& id = *it;
    const bool listed = std::any_of(schedule.approvals.begin(), schedule.approvals.end(),
                                    [&](const KioskApproval& a) { return a.requestId == id; });
    it = listed ? std::next(it) : decidedRequestIds.erase(it);
  }
  if (!schedule.approvals.empty())
    _log(std::to_string(schedule.approvals.size()) + " campaign(s) waiting for approval on this screen");
  _updatePrompt();
  _updateBreak();
  if (schedule.campaigns.empty())
    _log("schedule cleared: no kiosk campaigns on this screen");
  else
    _log("schedule received: " + std::to_string(schedule.campaigns.size()) + " campaign(s)");
  try {
    Future<void> saved = _saveSchedule();
    co_await saved;
  } catch (const std::exception& e) {
    _log(std::string("could not save the schedule: ") + e.what());
  }
  try {
    co_await _downloadMissing();
  } catch (const std::exception& e) {
    _log(std::string("could not save the schedule: ") + e.what());
  }
  if (schedule.timeZone) co_await KioskClock::prepare(*schedule.timeZone, now());
  if (!disposed) _evaluate();
}

// ---------------------------------------------------------------- tick

Task<void> KioskCampaignService::_tickDownload() {
  co_await _downloadMissing();
  if (!disposed) _evaluate();
}

void KioskCampaignService::_tick() {
  if (disposed) return;
  _updatePrompt();
  WallTime t = now();
  if (retryDownloadAt && t > *retryDownloadAt) {
    retryDownloadAt.reset();
    launch(_tickDownload());  // an error of the pass skips that evaluation; the tick goes on
  }
  _evaluate();
  _updateBreak();
  if (currentBreak) return;
  if (backoffUntil && t > *backoffUntil && !pending && !ending) {
    backoffUntil.reset();
    pageState = KioskPageState::none;
    lastStateAt = t;
    notifyListeners();
    return;
  }
  if (!ownsScreen()) {
    if (!(current && (pending || ending))) return;
    backoffUntil.reset();  // a due change ends the back-off at once
    pageState = KioskPageState::none;
    lastStateAt = t;
  }
  if (pageState == KioskPageState::none && t - lastStateAt > std::chrono::seconds(kWatchdogSeconds)) {
    lastStateAt = t;
    _recover("page sent no state in 60 s");
    return;
  }
  if (!pending && !ending) return;
  KioskSwapDecision decision = _switchNowNow(t)
                                   ? KioskSwapDecision::apply
                                   : KioskSwapPolicy::decide(endRequestedAt, t, pageState, pendingSince.value_or(t));
  if (decision == KioskSwapDecision::wait) return;
  if (decision == KioskSwapDecision::requestEnd) {
    if (!endRequestedAt) {
      _log("session running 15 min; asking the page to end it");
      endRequestedAt = t;
      endSessionRequests.set(endSessionRequests.value() + 1);
    }
    return;
  }
  if (current) _postStatus("idle", current);
  if (ending) {
    _log((current ? current->label() : std::string("kiosk")) + " ended; back to scheduled signage");
    ending = false;
    current.reset();
    pending.reset();
    backoffUntil.reset();
    pageState = KioskPageState::none;
    if (schedule.campaigns.empty()) {
      readyVersionIds.clear();
      launch(_clearKeepingApprovals());
    }
    notifyListeners();
    return;
  }
  if (pending) {
    KioskPayload next = *pending;
    _log("switching to " + next.label() + " at " + kioskPageWhere(next.playerUrl));
    _show(next);
  }
}

Task<void> KioskCampaignService::_clearKeepingApprovals() {
  try {
    co_await cache.clear();
    if (!schedule.approvals.empty()) {
      Future<void> saved = _saveSchedule();
      co_await saved;
    }
  } catch (...) {
  }
}

}  // namespace lv
