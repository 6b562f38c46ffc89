// The player model: owns the session state, the pairing data, the content on screen, the
// rotation indices, the download progress and the device record. Screens read it and rebuild
// when it notifies. Its methods are split over several source files by concern:
//   mqtt_view_model.cpp               construction, start-up chains, subscription, disposal
//   mqtt_view_model_pairing.cpp       device identifier, pairing check, stored session
//   mqtt_view_model_dispatch.cpp      command dispatch and content acknowledgements
//   mqtt_view_model_download.cpp      content intake and media download
//   mqtt_view_model_restrictions.cpp  restriction evaluation (rules: restriction_evaluation,
//                                     restriction_context)
//   mqtt_view_model_rotation.cpp      campaign / playlist rotation, now playing, on demand
//                                     (logic: campaign_rotation, playlist_rotation,
//                                     playing_reports, rotation_schedule)
//   mqtt_view_model_supervision.cpp   presence watchdog, recovery, reconnection
//   mqtt_view_model_commands.cpp      device and service commands, content sync, page SDK
//   mqtt_view_model_linux.cpp         device-management hooks (facts, management loop)
//   mqtt_view_model_reporting.cpp     proof screenshots capture, queued ad proof of play
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/notifier.hpp"
#include "core/serial_chain.hpp"
#include "core/shared_text.hpp"
#include "core/task.hpp"
#include "utils/mqtt_state.hpp"

namespace lv {

struct AdProofOfPlayRequest;

class MqttClientService;
class LinuxRemoteView;
class LinuxTelemetry;
class DeviceSettingsViewModel;
class OnDemandState;
struct CampaignResponse;
struct ContentMessageReading;
struct Campaign;
struct MediaItem;
struct Restriction;
struct QuietMediaRetry;
namespace play_list_model {
struct PlayListModel;
}
using play_list_model::PlayListModel;

class MqttViewModel : public Notifier {
 public:
  explicit MqttViewModel(MqttClientService& service);
  ~MqttViewModel() override;
  MqttViewModel(const MqttViewModel&) = delete;
  MqttViewModel& operator=(const MqttViewModel&) = delete;

  // ---- read by screens and other parts
  MqttClientService& service;
  std::unique_ptr<LinuxRemoteView> remoteView;
  std::unique_ptr<LinuxTelemetry> telemetry;
  std::unique_ptr<DeviceSettingsViewModel> deviceSettings;

  MqttState state = MqttState::initial;
  ordered_json& deviceInfo;  // the process-wide deviceInfoMap, shared
  std::string playerCode;
  std::shared_ptr<PlayListModel> playlist;
  std::shared_ptr<CampaignResponse> campaigns;
  std::string cacheRevision = "legacy";
  json storedMessage = json::object();
  std::optional<json> pairingResponse;
  std::optional<bool> paired;

  // download progress
  int downloadTotal = 0;
  double overallProgress = 0;
  int downloadIndex = 0;
  double fileProgress = 0;
  std::optional<WallTime> lastProgressNotify;
  std::map<std::string, std::vector<std::string>> playlistLocalFiles;

  // rotation
  int campaignIndex = 0;
  std::unique_ptr<OnDemandState> onDemand;
  std::optional<std::string> lastPlayingAnnouncement;
  std::optional<ordered_json> lastNowPlaying;  // keeps the report's key order
  int playlistIndex = 0;

  // restriction context
  std::vector<std::string> playerTags;
  std::vector<std::string> cmsTags;
  // The tags that campaigns of the content last carried: they stay joined to the CMS's tags when
  // a pairing answer renews those.
  std::vector<std::string> campaignTags;
  std::vector<std::string> playerNames;
  std::optional<std::string> playerId;
  std::optional<std::string> locationName;

  // ---- device-management and reporting fields
  std::optional<ordered_json> signedOtaReport;      // published as capabilities "linux_ota"
  std::optional<std::string> lastOtaReportText;     // the update report signed last
  std::optional<ordered_json> signedNetworkReport;  // published as capabilities "linux_network"
  std::optional<std::string> lastNetworkFingerprint;
  // Readings of the monotonic clock (microseconds): the spacing of re-signed network reports
  // and of managed updates holds whatever the wall clock is set to meanwhile.
  std::optional<int64_t> networkReportSignedAt;
  std::optional<int64_t> lastManagedUpdateAt;
  bool updateStatusUnreadable = false;  // the updater's status file could not be read at the last tick
  TimerPtr managementTimer;
  bool managementRunning = false;
  std::optional<json> deferredContent;
  std::optional<json> pendingTriggers;
  long long interactivityGeneration = 0;
  TimerPtr pairingRefreshTimer;
  TimerPtr remoteViewFrameTimer;
  bool remoteViewRunning = false;
  bool remoteViewRequested = false;
  bool remoteViewCapturing = false;
  TimerPtr locationTimer;
  bool locationRunning = false;
  std::optional<double> lastStateLatitude;  // the pair last sent in "player_state"
  std::optional<double> lastStateLongitude;
  bool adRetryBusy = false;
  std::optional<double> playerCpuLoad;
  std::optional<double> playerMemoryLoad;

  // ---- supervision
  bool mqttConnecting() const { return mqttConnecting_; }
  // Connection attempts started so far (an attempt may begin and fail between two looks).
  int mqttConnectAttempts() const { return mqttConnectAttempts_; }
  void setMqttConnecting(bool value);
  // Readings of the monotonic clock (microseconds): how long a connect hangs, how long the broker
  // has been away and when the online status went out last count the time that really passed,
  // whatever the wall clock is set to meanwhile.
  std::optional<int64_t> connectingSince;
  std::optional<int64_t> disconnectedSince;
  TimerPtr recoveryTimer;
  bool recoveryActive = false;
  TimerPtr watchdogTimer;
  // The next try after a failed session restore, timed by the transport's backoff.
  TimerPtr reconnectRetryTimer;
  // On the wall clock: a machine that slept shows as a gap there (the monotonic clock stands
  // still while it sleeps).
  WallTime lastWatchdogTick;
  int64_t lastStatusRepublish = 0;
  // Ends the process when the broker stays unreachable (default std::exit); tests intercept it.
  static std::function<void(int status)> exitProcess;

  // ---- pairing
  int pairingAttempts = 0;
  TimerPtr pairingPollTimer;

  // ---- dispatch
  // A campaign message waiting for its "content_synced": the request {"action", "sync_id"?},
  // the number of the campaign content it brought (see campaignGeneration), the errors its
  // intake already found and the cache revision it was stored under (its owed answer; empty
  // when none was noted).
  struct PendingContentAck {
    json request;
    uint64_t generation = 0;
    std::vector<std::string> errors;
    std::string revision;
  };
  std::vector<PendingContentAck> pendingContentAcks;
  TimerPtr contentSyncTimer;
  // When the content was last asked for, on the monotonic clock (microseconds): the interval
  // between requests holds whatever the wall clock is set to meanwhile.
  int64_t lastContentRequest = 0;
  TimerPtr campaignTimer;
  TimerPtr playlistTimer;

  // ==== construction, subscription, disposal
  // Expires on disposal: from then on none of the model's coroutines runs another line, even
  // when what it waited for completes (see core/task.hpp).
  std::weak_ptr<const void> coroutineLifetime() const { return lifeToken_; }
  void publishMessage(const std::string& topic, const std::string& payload);
  void subsibeMessage(const std::string& code);
  void dispose();
  void _debugLog(const std::string& message);
  Task<void> _monitorConnectivity();
  void setState(MqttState s);  // sets state; the caller notifies

  // ==== pairing and stored session
  Task<std::string> getDeviceIDForLinux();
  Task<void> _checkPairingStatus(bool refresh = false);
  Task<void> _restoreSessionFromStorage();
  void _startPairingPollingTimer();
  void _stopPairingPollingTimer();
  Task<void> _loadStoredJsonObj();
  Task<void> getStoredState();
  Task<std::optional<json>> retrieveStoredResponse();
  Task<void> loadDeviceInfoFromSharedPreferences();
  Task<void> _resetLocalPlayerSession();

  // ==== dispatch and acknowledgements
  Task<void> _handleIncomingMessage(SharedText payload);
  // May take the message over; textBytes: the length of the text it was read from.
  // notedRevision, when given, receives the revision under which a campaign message's answer
  // was noted as owed (it stays empty when the message was refused before that).
  Task<void> _applyIncomingMessage(json& message, std::size_t textBytes,
                                   std::shared_ptr<std::string> notedRevision = nullptr);
  void _updateMessage();
  // Sends the answer of a message that is owed none (nothing of it was stored as content).
  void _sendContentSynced(const json& message, const std::optional<std::string>& error = std::nullopt,
                          bool held = false);
  // Acknowledges the queued campaign messages of one content generation (every queued one
  // when none is given), each with its intake errors followed by `errors`.
  void _flushContentSyncAcks(const std::vector<std::string>& errors,
                             std::optional<uint64_t> generation = std::nullopt);
  // The owed answer of a queued message: decided once, kept until it has gone out.
  void _answerOwedContent(const PendingContentAck& entry, const std::optional<std::string>& error);
  // Sends the decided answers still owed when the session is connected (after every connection).
  void _deliverOwedContentAnswers();
  // Answers the owed messages that neither the stored content nor a queued run answers.
  void _answerOwedContentNoRunWillAnswer();
  void _publishPlayerLog(const std::string& log, const std::string& type);

  // ==== content intake and media download
  // The message read (its document is storedMessage by then).
  Task<void> _intakeCampaign(std::shared_ptr<ContentMessageReading> reading, std::string revision);
  Task<void> _intakePlaylist(std::shared_ptr<ContentMessageReading> reading, std::string revision);
  void _storeTakenContent(ContentMessageReading& reading, const std::string& revision);
  void _adoptPlayerTagsFromCampaigns(const std::shared_ptr<CampaignResponse>& campaigns);
  // `collected`: the items the intake collected in this same turn of the loop (none: collect them).
  Task<void> _startDownloadingForCampaign(std::optional<std::vector<std::shared_ptr<MediaItem>>> collected = {});
  Task<void> _downloadCampaign(std::vector<std::string>& errors,
                               std::optional<std::vector<std::shared_ptr<MediaItem>>> collected);
  std::vector<std::shared_ptr<MediaItem>> _collectCampaignMediaItemsForDownload(
      const std::shared_ptr<CampaignResponse>& campaigns);
  static bool _isNestedCampaignMediaItem(const MediaItem& item);
  bool _campaignHasPlayableMediaItems(const std::shared_ptr<CampaignResponse>& campaigns);
  Task<std::string> _ensureLocalMediaUrl(std::string url, std::function<void(long long, long long)> onProgress,
                                         std::string revision);
  void _showDownloadStarting();
  void _updateCurrentFileProgress(long long received, long long total);
  static std::string _readableFileName(const std::string& url);
  Task<void> _startDownloadingForPlaylist();
  Task<void> downloadFileForPlaylist(std::string url, std::string playlistId, std::string revision);
  void _updateOverallProgress(int done);
  // After each medium of a campaign run is on disk and its item names the local file; the root
  // decodes the first pictures of the campaign meanwhile.
  std::function<void(const MediaItem& ready)> onCampaignMediaReady;

  // ==== restriction evaluation
  bool checkRestrictions(const std::vector<Restriction>& restrictions);
  void _captureRestrictionContext(const json& answer);

  // ==== rotation, now playing, on demand
  void startPlaylistTimerForCampaign();
  void _updateIndexForCampain();
  int currentDurationOfCampaign();
  // Whether the rotation would play the campaign at index now (its window holds, or on demand).
  bool campaignPlaysNowAt(int index);
  void _selectCompositionCampaignIndexIfPresent();
  bool _campaignIsPlayable(const Campaign& campaign);
  bool isOnDemandNow(const std::string& campaignId);
  Task<void> _playOnDemand(json message);
  void _stopOnDemand();
  void _reannouncePlaying();
  void _publishNowPlaying(const ordered_json& record, bool remember = true);
  void startPlaylistTimer();
  void _updateIndex();
  int currentDuration();
  bool _isTimeInRange(const std::string& from, const std::string& to);
  bool _isCurrentDayAllowed(const json& days, WallTime date);
  bool _isPlaylistDateInRangeForCampagin(WallTime start, WallTime end);
  Task<void> launchUrl();

  // ==== supervision and recovery
  void _startPresenceWatchdog();
  Task<void> _restartIfStuck(WallTime now);
  Task<bool> _serverAnswers();
  void _startNetworkRecovery();
  Task<void> _reconnectSession();
  Task<void> _mqttConnection();
  Task<bool> _tryConnect(std::string label);
  bool _retainCachedPlayback();
  Task<void> _handleConnectivityChange(bool online);

  // ==== device and service commands (the dispatcher's branches for them)
  // The command handlers read the dispatcher's message in place; it outlives their waits.
  Task<void> _handleSendLogs(const json& message);
  Task<void> _handleReboot(const json& message);
  Task<void> _handleSetupPlayer(const json& message);  // notifies when it applied settings
  void _handleCaptureProofScreenshot(const json& message);
  void _handleProofScreenshotSchedule(const json& message);
  Task<void> _handleUpdatePlayerAttributes(json& message);
  void _handlePublishPlayerPlugins(const json& message);
  void _handleRequestNowPlaying();
  Task<void> _handleDeletePlayer(const json& message);
  void _startContentSyncLoop();
  void _publishContentRequest();  // {"action": "request_playback"} on "<code>"
  void _askForContentIfOwed();
  void _wireAppSdk();

  // ==== device management (hooks of the device-management subsystem)
  Task<void> fetchAllInfo();
  Task<void> fetchNetworkInfo();
  Task<void> fetchBatteryInfo();
  Task<void> fetchSystemInfo();
  Task<void> _initializeBasedOnPlatform();
  Task<void> getDataForLinux();
  Task<void> _startLinuxManagement();
  Task<void> _linuxManagementTick();
  Task<void> _flushDiagnostics();
  Task<void> _publishLinuxOtaReport(bool force = false);
  Task<void> _publishLinuxNetworkReport(bool force = false);
  Task<void> _handleLinuxNetworkCommand(json message);
  Task<void> _handleLinuxOtaCommand(json message);
  // Whether an interactivity trigger item may play now (working hours, pairing, its
  // restriction groups and schedule).
  bool _interactivityAllowed(const json& item);
  void _updateLinuxDisplayInfo();
  ordered_json _linuxCapabilities();
  Task<std::string> _runLinuxShell(std::string line);
  // The eleven system facts, in their fixed order, as texts.
  Task<ordered_json> _collectLinuxSystemInfo();
  void _applyLinuxSystemInfo(const ordered_json& facts);
  Task<void> _refreshLinuxNetworkInfo();
  void _fetchCurrentLocation();
  Task<void> _fetchLinuxLocation();
  void _publishPlayerState(double latitude, double longitude);
  // Paired: the stored flag and the last pairing answer both say so.
  bool _linuxPaired() const;
  // The device services' log hook: an incident for the diagnostics reporter.
  static Future<void> _linuxLog(const std::string& message, const std::string& level);

  // ==== reporting
  Task<std::optional<std::string>> _captureScreenshotForLinux();
  // Advertising proof of play: posted at once, failures kept in a retry list of the preferences.
  Task<void> reportAdProofOfPlay(AdProofOfPlayRequest record);
  Task<void> retryQueuedAdProofOfPlay();
  Task<bool> _postAdProofOfPlay(AdProofOfPlayRequest record);
  Task<void> _enqueueFailedAdProofOfPlay(AdProofOfPlayRequest record);
  // Whether a kiosk campaign owns the screen (the kiosk service's flag; tests replace it).
  std::function<bool()> kioskShowing;
  void _stopRemoteView();

 private:
  // dispatch
  Task<void> _takeInContent(json message, std::size_t textBytes, std::shared_ptr<std::string> notedRevision);
  Task<void> _replaceInteractivity(json& message, std::size_t textBytes);  // takes the message over
  void _runInteractivity(const json& message);
  void _announceRemoval(const std::string& action);
  // intake and download
  std::vector<std::string> _refuseForeignLocalMedia(const std::vector<std::shared_ptr<MediaItem>>& contentItems);
  void _refuseForeignLocalPlaylistMedia();
  void _supersedeWaitingAcks();
  Task<bool> _downloadPlaylist(std::shared_ptr<PlayListModel> model, std::string revision);
  void _afterDownloadRun();
  void _pruneWhatContentNoLongerUsesSoon();
  // The quiet retry of what a campaign run could not fetch for lack of room or of the network.
  void _noteFailedCampaignMedia(const std::shared_ptr<MediaItem>& item, const std::string& url,
                                std::exception_ptr failure);
  void _mediaRetryAfterRun(uint64_t generation, size_t errorCount);
  void _scheduleMediaRetry();
  Task<void> _retryFailedMedia();
  bool _mediaRetryStillCurrent(const QuietMediaRetry& retry) const;
  QuietMediaRetry& _mediaRetry();
  std::shared_ptr<QuietMediaRetry> mediaRetry_;
  void _pruneMediaCache(std::set<std::string> inUse);
  std::string _nextCacheRevision();

  SerialChain contentChain_;  // content messages are taken in one at a time, in arrival order
  // Number of the campaign content in `campaigns` (one per accepted campaign message) and the
  // one the running campaign download works on.
  uint64_t campaignGeneration_ = 0;
  std::optional<uint64_t> downloadGeneration_;
  // A campaign or playlist download run is going: the content it rewrites must stay in force.
  bool downloadRunning_ = false;
  // A playlist run was refused because another run was going: it runs when that one ends,
  // unless a newer campaign message replaces it meanwhile.
  bool playlistWaiting_ = false;
  // The prune of what the content on hand no longer uses waits for the loop to be idle.
  bool pruneWaiting_ = false;

  // device management
  void _unhookLinuxManagement();
  Task<void> _managementSteps();
  Task<void> _logManagedUpdateStatus();
  Task<void> _reportTelemetry();
  Task<void> _runManagedUpdate();
  Task<void> _signAndPublishReport(ordered_json report, bool update, std::string changeKey);
  uint64_t kioskListener_ = 0;

  // device and service commands
  void _contentSyncTick();
  // Steps that run later (after a frame, page SDK hooks) hold a weak reference to it, so they
  // do nothing once the model is disposed or gone; the model's coroutines stop with it too.
  std::shared_ptr<bool> lifeToken_ = std::make_shared<bool>(true);

  bool mqttConnecting_ = false;
  int mqttConnectAttempts_ = 0;
  bool disposed_ = false;
  uint64_t reachabilitySubscription_ = 0;
  uint64_t lastMessageListener_ = 0;
  // The player code and MQTT session whose topics are subscribed (set only while connected).
  std::string subscribedCode_;
  // The player code the services that need it (kiosk runtime, proof of play, proof screenshots)
  // were started for: they run on across reconnections.
  std::string servicesCode_;
  bool contentRequestOwed_ = false;  // the stored content was unreadable; see _askForContentIfOwed
  std::string subscribedSession_;
  TimerPtr pairingRecheckTimer_;  // the one check 30 s after the pairing retries gave up
  Task<void> _pairingCheckFailed(std::exception_ptr failure);
  Task<void> _presenceWatchdogTick();
  Task<void> _networkRecoveryTick();
  void _retryReconnectAfterBackoff();
  Task<void> _rebuildStoredPlaylist();
  Task<void> _rebuildStoredCampaigns();
  bool _keepContentOfRunningDownload(const char* kind);
};

// False for the playing states (campaignScreen, playlistScreen), true for every other state.
bool connectivityChangeRestartsPlayback(MqttState state);

}  // namespace lv
