// Connection supervision: the presence watchdog, the restart when the broker stays unreachable
// while the CMS answers, the network recovery, the reaction to reachability reports and the
// connection routines.
#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <typeinfo>

#include "core/json_text.hpp"
#include "core/spread.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "core/worker_release.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "models/play_list_model.hpp"
#include "platform/http_client.hpp"
#include "platform/preferences.hpp"
#include "services/mqtt_client_service.hpp"
#include "utils/constants.hpp"
#include "utils/debug_log.hpp"
#include "utils/globle_variable.hpp"
#include "utils/mqtt_recovery_policy.hpp"
#include "view_models/content_message_reading.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "view_models/owed_content_answer.hpp"

namespace lv {

std::function<void(int status)> MqttViewModel::exitProcess = [](int status) { std::exit(status); };

namespace {

constexpr const char* kStuckRestartKey = "linux_mqtt_stuck_restart_at";
// The same restart on the monotonic clock (milliseconds): the spacing holds however the wall
// clock is stepped meanwhile.
constexpr const char* kStuckRestartMonotonicKey = "linux_mqtt_stuck_restart_monotonic_ms";
constexpr Millis kWatchdogPeriod{30000};
constexpr auto kWakeGap = std::chrono::seconds(60);
constexpr int64_t kRepublishSpacingMicros = 25'000'000;
constexpr int64_t kRestartAfterDownMicros = 300'000'000;
constexpr Millis kRecoveryPeriod{25000};
constexpr long long kProbeTimeoutMs = 10000;

// The error's class name without its namespace, e.g. "MqttConnectTimeout".
std::string failureTypeName(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                std::free);
    std::string text = status == 0 && name ? name.get() : typeid(e).name();
    auto colon = text.rfind("::");
    return colon == std::string::npos ? text : text.substr(colon + 2);
  } catch (...) {
    return "unknown";
  }
}

std::string describeFailure(std::exception_ptr error) { return failureTypeName(error) + " -- " + describeError(error); }

void cancelSupervisionTimer(TimerPtr& timer) {
  if (!timer) return;
  timer->cancel();
  timer.reset();
}

int64_t supervisionNowMicros() { return Clock::instance().monotonicMicros(); }

// The wall-clock time of a monotonic reading, for the log: now on the wall clock less the time
// that has passed since.
WallTime supervisionWallTimeOf(int64_t micros) {
  return Clock::instance().now() - std::chrono::microseconds(supervisionNowMicros() - micros);
}

std::optional<MqttRecoveryPolicy::Span> supervisionSpanSince(std::optional<int64_t> micros) {
  if (!micros) return std::nullopt;
  return MqttRecoveryPolicy::Span(supervisionNowMicros() - *micros);
}

}  // namespace

bool connectivityChangeRestartsPlayback(MqttState state) {
  return state != MqttState::campaignScreen && state != MqttState::playlistScreen;
}

void MqttViewModel::setMqttConnecting(bool value) {
  if (value && !mqttConnecting_) {
    connectingSince = supervisionNowMicros();
    ++mqttConnectAttempts_;
  }
  if (!value) connectingSince.reset();
  mqttConnecting_ = value;
}

// ---------------------------------------------------------------- presence watchdog

void MqttViewModel::_startPresenceWatchdog() {
  cancelSupervisionTimer(watchdogTimer);
  lastWatchdogTick = Clock::instance().now();
  watchdogTimer = spreadPeriodic(kWatchdogPeriod, [this] {
    spawn(_presenceWatchdogTick(), "MqttViewModel::presence watchdog");
  });
}

Task<void> MqttViewModel::_presenceWatchdogTick() {
  WallTime now = Clock::instance().now();
  auto gap = now - lastWatchdogTick;
  lastWatchdogTick = now;
  if (playerCode.empty()) co_return;

  bool woke = gap > kWakeGap;
  bool connected = service.isConnected();
  if (!connected) {
    if (!disconnectedSince) disconnectedSince = supervisionNowMicros();
  } else {
    disconnectedSince.reset();
  }
  if (!connected) co_await _restartIfStuck(now);

  if (woke || !connected) {
    if (mqttConnecting()) {
      if (!MqttRecoveryPolicy::connectIsStuck(supervisionSpanSince(connectingSince))) {
        _debugLog("presence watchdog: SKIPPED, a connect is already in flight");
        co_return;
      }
      _debugLog("presence watchdog: connect stuck since " + localDateTimeText(supervisionWallTimeOf(*connectingSince)) +
                " -- no longer waiting for it");
      setMqttConnecting(false);
    }
    std::string reason =
        woke ? "woke after " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(gap).count()) + "s gap"
             : std::string("connection is down");
    _debugLog("presence watchdog: " + reason + " (connected=" + (connected ? "true" : "false") +
              ", state=" + mqttStateText(state) + ") -- restoring the session");
    co_await service.resetClient();
    co_await _reconnectSession();
    co_return;
  }

  if (supervisionNowMicros() - lastStatusRepublish >= kRepublishSpacingMicros) {
    lastStatusRepublish = supervisionNowMicros();
    service.republishOnlineStatus();
  }
}

Task<void> MqttViewModel::_restartIfStuck(WallTime now) {
  if (!disconnectedSince || supervisionNowMicros() - *disconnectedSince < kRestartAfterDownMicros) co_return;
  if (!MqttRecoveryPolicy::supervisedBy(MqttRecoveryPolicy::processEnvironment())) co_return;

  // The last restart was made by an earlier process: the monotonic clock of the same boot, which
  // no step of the wall clock moves, reaches back to it.
  auto& prefs = Preferences::instance();
  std::optional<MqttRecoveryPolicy::Span> sinceLastRestart = MqttRecoveryPolicy::sinceLastRestart(
      prefs.getInt(kStuckRestartKey), prefs.getInt(kStuckRestartMonotonicKey), toMillis(now), supervisionNowMicros());
  if (sinceLastRestart && MqttRecoveryPolicy::restartTooRecent(*sinceLastRestart)) co_return;

  bool answers = co_await _serverAnswers();
  if (!MqttRecoveryPolicy::shouldRestart(supervisionSpanSince(disconnectedSince), sinceLastRestart, answers)) co_return;

  {
    Preferences::ChangeGroup together(prefs);
    prefs.setInt(kStuckRestartKey, toMillis(now));
    prefs.setInt(kStuckRestartMonotonicKey, supervisionNowMicros() / 1000);
  }
  co_await debugLog("MqttViewModel", "presence watchdog: disconnected since " +
                                         localDateTimeText(supervisionWallTimeOf(*disconnectedSince)) +
                                         " while the server answers -- restarting the player");
  exitProcess(1);
}

Task<bool> MqttViewModel::_serverAnswers() {
  HttpRequest probe;
  probe.method = "GET";
  probe.url = apiBaseUrl();
  probe.timeouts.connectMs = kProbeTimeoutMs;
  probe.timeouts.firstByteMs = kProbeTimeoutMs;
  probe.timeouts.betweenChunksMs = kProbeTimeoutMs;
  HttpResponse response = co_await HttpClient::instance().send(std::move(probe));
  // Any answer counts, one too long to be held included.
  co_return response.status > 0 && (!response.failed() || response.errorKind == HttpErrorKind::tooLarge);
}

// ---------------------------------------------------------------- network recovery

void MqttViewModel::_startNetworkRecovery() {
  recoveryActive = true;
  if (recoveryTimer) return;
  recoveryTimer = spreadPeriodic(kRecoveryPeriod, [this] {
    spawn(_networkRecoveryTick(), "MqttViewModel::network recovery");
  });
}

Task<void> MqttViewModel::_networkRecoveryTick() {
  if (!recoveryActive) {
    cancelSupervisionTimer(recoveryTimer);
    co_return;
  }
  if (mqttConnecting()) {
    _debugLog("network recovery tick -- SKIPPED, attempt still in flight");
    co_return;
  }
  _debugLog("network recovery tick -- retrying (state=" + mqttStateText(state) + ")");
  co_await service.resetClient();
  if (state == MqttState::noInternet || state == MqttState::failure || state == MqttState::initial)
    co_await _mqttConnection();
  else
    co_await _reconnectSession();
}

// ---------------------------------------------------------------- connection routines

Task<void> MqttViewModel::_reconnectSession() {
  if (mqttConnecting()) co_return;
  setMqttConnecting(true);
  std::exception_ptr failure;
  try {
    co_await service.connect(playerCode);
    if (!playerCode.empty()) subsibeMessage(playerCode);
    if (!currentPlayerCode().empty()) publishMessage(currentPlayerCode(), encodeJson(deviceInfo));
    recoveryActive = false;
    cancelSupervisionTimer(recoveryTimer);
    cancelSupervisionTimer(reconnectRetryTimer);
    _debugLog("network recovery: MQTT session restored (state=" + mqttStateText(state) + ")");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    _debugLog("network recovery: still failing -- " + describeFailure(failure));
    _retryReconnectAfterBackoff();
  }
  setMqttConnecting(false);
}

// A failed restore is tried again after the transport's backoff until one succeeds: the player
// is back within a step of its broker, not at its next watchdog tick or recovery tick.
void MqttViewModel::_retryReconnectAfterBackoff() {
  if (disposed_) return;
  const Millis wait = service.nextReconnectWait();
  _debugLog("network recovery: next try in " + std::to_string(wait.count()) + " ms");
  reconnectRetryTimer = Clock::instance().oneShot(wait, [this] {
    if (!service.isConnected()) spawn(_reconnectSession(), "MqttViewModel::_reconnectSession");
  });
}

Task<void> MqttViewModel::_mqttConnection() {
  if (mqttConnecting()) co_return;
  setMqttConnecting(true);
  std::cout << "Attempting to reconnect to MQTT." << std::endl;
  std::exception_ptr failure;
  try {
    if (!playerCode.empty()) {
      co_await _restoreSessionFromStorage();
      if (service.isConnected()) {
        recoveryActive = false;
        cancelSupervisionTimer(recoveryTimer);
      }
    } else {
      co_await service.connect("");
      // A pairing answer that arrived meanwhile has already chosen the screen (the pairing
      // code of a new device stays up, and so does its poll).
      if (playerCode.empty()) {
        setState(MqttState::connectionScreen);
        notifyListeners();
      }
      co_await _checkPairingStatus();
      recoveryActive = false;
      cancelSupervisionTimer(recoveryTimer);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (_retainCachedPlayback()) {
      _startNetworkRecovery();
    } else {
      setState(MqttState::noInternet);
      notifyListeners();
      std::cout << "Error during MQTT reinitialization: " << describeError(failure) << std::endl;
      _debugLog("_mqttConnection FAILED: " + describeFailure(failure) + " -- scheduling recovery retry");
      _startNetworkRecovery();
    }
  }
  setMqttConnecting(false);
}

Task<bool> MqttViewModel::_tryConnect(std::string label) {
  std::exception_ptr failure;
  try {
    co_await service.connect(playerCode);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return true;
  _debugLog(label + ": connect FAILED: " + describeFailure(failure) + " -- scheduling recovery retry");
  _startNetworkRecovery();
  co_return false;
}

bool MqttViewModel::_retainCachedPlayback() {
  bool answerSaysPaired = pairingResponse && pairingResponse->is_object() &&
                          pairingResponse->value("paired", json()).is_boolean() &&
                          pairingResponse->value("paired", false);
  if (paired != true || !answerSaysPaired) return false;
  if (state == MqttState::downloading) {
  } else if (campaigns) {
    setState(MqttState::campaignScreen);
  } else if (playlist) {
    setState(MqttState::playlistScreen);
  } else {
    return false;
  }
  notifyListeners();
  return true;
}

// ---------------------------------------------------------------- reachability

Task<void> MqttViewModel::_handleConnectivityChange(bool online) {
  auto actionValue = storedMessage.find("action");
  std::string action = actionValue != storedMessage.end() && actionValue->is_string() ? actionValue->get<std::string>() : "";
  bool storedPlaylist = action == "publish_playlist";
  bool storedCampaigns = action == "publish_campaign";
  bool leaveAlone = (storedPlaylist || storedCampaigns) && !connectivityChangeRestartsPlayback(state);

  if (online) {
    (void)launch(retryQueuedAdProofOfPlay());
    if (storedPlaylist || storedCampaigns) {
      co_await _tryConnect(storedPlaylist ? "publish_playlist" : "publish_campaign");
      if (!playerCode.empty()) subsibeMessage(playerCode);
      if (!currentPlayerCode().empty()) publishMessage(currentPlayerCode(), encodeJson(deviceInfo));
      if (leaveAlone)
        _debugLog("network back: playback left alone (" + mqttStateText(state) + ")");
      else if (storedPlaylist)
        co_await _rebuildStoredPlaylist();
      else
        co_await _rebuildStoredCampaigns();
    } else if (!playerCode.empty()) {
      co_await _restoreSessionFromStorage();
    } else {
      co_await _mqttConnection();
    }
    co_return;
  }

  if (leaveAlone) {
    _debugLog("network lost: playing on with the content on the screen (" + mqttStateText(state) + ")");
  } else if (storedPlaylist) {
    co_await _rebuildStoredPlaylist();
  } else if (storedCampaigns) {
    co_await _rebuildStoredCampaigns();
  } else if (!playerCode.empty() && paired == false) {
    setState(MqttState::pairedScreen);
    notifyListeners();
  } else {
    _debugLog(
        "connectivity reported disconnected and there is no stored content -- attempting to connect anyway rather "
        "than trusting the reachability probe");
    co_await _mqttConnection();
  }
}

// Messages still owed an answer that neither the stored content's run nor a queued one gives:
// newer content replaced theirs before their media were on disk, and the process that took
// them in ended before it answered them. No run will ever fetch their content now.
void MqttViewModel::_answerOwedContentNoRunWillAnswer() {
  for (const OwedContentAnswer& owed : owedContentAnswers()) {
    if (owed.answer || owed.revision == cacheRevision) continue;
    if (std::any_of(pendingContentAcks.begin(), pendingContentAcks.end(),
                    [&](const PendingContentAck& entry) { return entry.revision == owed.revision; }))
      continue;
    _answerOwedContent(PendingContentAck{owed.request, 0, {}, owed.revision}, std::string(kSupersededContentAnswer));
  }
  _deliverOwedContentAnswers();  // and those a previous run decided while the broker was away
}

// A download run rewrites the media URLs of the content on hand to its local files, and the
// clean-up after it keeps only the files that content uses: parsing the stored message again
// meanwhile would put remote URLs in its place and the finished files would be deleted. The
// run already works on the stored message, so the content stays as it is.
bool MqttViewModel::_keepContentOfRunningDownload(const char* kind) {
  if (!downloadRunning_) return false;
  _debugLog(std::string("connectivity change during a media download: the ") + kind +
            " on hand is kept (state=" + mqttStateText(state) + ")");
  return true;
}

Task<void> MqttViewModel::_rebuildStoredPlaylist() {
  if (_keepContentOfRunningDownload("playlist")) co_return;
  _answerOwedContentNoRunWillAnswer();  // campaigns this playlist replaced before a restart
  // Read again from its stored text off the main loop, as the stored campaigns are.
  const std::string revision = cacheRevision;
  std::shared_ptr<const std::string> text = Preferences::instance().sharedText(kStoredContentKey);
  Future<std::shared_ptr<ContentMessageReading>> read = readStoredContentOffLoop(
      text ? std::move(text) : std::make_shared<const std::string>(encodeJson(storedMessage)),
      StoredContentNeed::modelOnly);
  std::shared_ptr<ContentMessageReading> reading = co_await read;
  // Content taken in meanwhile, or a download begun, wins over what was read here.
  if (disposed_ || cacheRevision != revision || _keepContentOfRunningDownload("playlist")) {
    releaseOnWorker(std::move(*reading));
    co_return;
  }
  printContentModelLog(*reading);
  if (reading->refusal) std::rethrow_exception(reading->refusal);
  if (!reading->playlist) co_return;  // the stored text is no playlist
  playlist = std::move(reading->playlist);
  releaseOnWorker(std::move(*reading));
  bool anyMedia = false;
  for (const auto& list : playlist->data.playlists)
    if (list.media && !list.media->empty()) anyMedia = true;
  if (anyMedia) spawn(_startDownloadingForPlaylist(), "MqttViewModel::_startDownloadingForPlaylist");
}

Task<void> MqttViewModel::_rebuildStoredCampaigns() {
  if (_keepContentOfRunningDownload("campaign")) co_return;
  // The stored content's model is read again from its stored text, off the main loop: a
  // campaign of hundreds of thousands of values takes seconds to read.
  const std::string revision = cacheRevision;
  std::shared_ptr<const std::string> text = Preferences::instance().sharedText(kStoredContentKey);
  Future<std::shared_ptr<ContentMessageReading>> read = readStoredContentOffLoop(
      text ? std::move(text) : std::make_shared<const std::string>(encodeJson(storedMessage)),
      StoredContentNeed::modelOnly);
  std::shared_ptr<ContentMessageReading> reading = co_await read;
  // Content taken in meanwhile, or a download begun, wins over what was read here.
  if (disposed_ || cacheRevision != revision || _keepContentOfRunningDownload("campaign")) {
    releaseOnWorker(std::move(*reading));
    co_return;
  }
  printContentModelLog(*reading);
  if (reading->refusal) std::rethrow_exception(reading->refusal);
  if (!reading->campaign) co_return;  // the stored text is no campaign
  campaigns = normalizeCampaignResponse(reading->campaign, reading->compositions);
  releaseOnWorker(std::move(*reading));
  _adoptPlayerTagsFromCampaigns(campaigns);
  _selectCompositionCampaignIndexIfPresent();
  // A previous run stored this content but ended before it answered it: this run's download
  // answers it instead.
  std::optional<json> owed = undecidedContentAnswer(cacheRevision);
  if (owed && std::none_of(pendingContentAcks.begin(), pendingContentAcks.end(),
                           [&](const PendingContentAck& entry) { return entry.revision == cacheRevision; }))
    pendingContentAcks.push_back(PendingContentAck{*owed, campaignGeneration_, {}, cacheRevision});
  _answerOwedContentNoRunWillAnswer();
  bool anyMedia = false;
  if (campaigns && campaigns->data && campaigns->data->playerCampaigns) {
    for (const auto& campaign : *campaigns->data->playerCampaigns) {
      if (!campaign || !campaign->zones) continue;
      for (const auto& zone : *campaign->zones)
        if (zone && zone->mediaItems && !zone->mediaItems->empty()) anyMedia = true;
    }
  }
  if (anyMedia)
    spawn(_startDownloadingForCampaign(), "MqttViewModel::_startDownloadingForCampaign");
  else if (owed)
    _flushContentSyncAcks({}, campaignGeneration_);
}

}  // namespace lv
