// Command dispatch: decoding, the echo filter, the fixed order of actions, content admission,
// interactivity replacement, removal notices and the "content_synced" acknowledgements.
#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "core/clock.hpp"
#include "core/json_decoding.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "platform/preferences.hpp"
#include "services/content_resend.hpp"
#include "utils/debug_log.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_interactivity.hpp"
#include "services/mqtt_client_service.hpp"
#include "utils/startup_stages.hpp"
#include "core/worker_release.hpp"
#include "platform/preferences_files.hpp"
#include "view_models/content_message_reading.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "view_models/owed_content_answer.hpp"

namespace lv {

namespace {

constexpr const char* kDeferredContentKey = "linux_deferred_content";
constexpr const char* kPendingTriggersKey = "linux_pending_triggers";
constexpr size_t kAckErrorLimit = 500;

bool isOneOf(const std::string& value, std::initializer_list<const char*> options) {
  return std::any_of(options.begin(), options.end(), [&](const char* o) { return value == o; });
}

// The player's own messages, which come back to it on "<code>".
bool isEchoAction(const std::string& action) {
  return isOneOf(action, {"content_synced", "settings_applied", "resource_usage", "player_logs", "player_details",
                          "sealed_v2", "now_playing", "request_playback", "player_state"});
}

bool isRemovalAction(const std::string& action) {
  return isOneOf(action, {"remove_campaign", "remove_playlist", "remove_content", "remove_composition",
                          "remove_web_app_instance"});
}

bool isContentAction(const std::string& action) {
  return action == "publish_campaign" || action == "publish_playlist";
}

bool acknowledgedWhenFailed(const std::string& action) {
  return action == "publish_campaign" || action == "create_interactivity" || action == "publish_interactivity" ||
         isRemovalAction(action);
}

// The message's action: none when absent or null; a value that is not a text cannot be read.
std::optional<std::string> actionOf(const json& message) {
  if (!message.is_object()) throw std::invalid_argument("command message is not a JSON object");
  auto it = message.find("action");
  if (it == message.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument("command action is not a text");
  return it->get<std::string>();
}

bool isText(const json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_string();
}

// The fields of a message that its "content_synced" names.
json acknowledgementFieldsOf(const json& message) {
  json fields = json::object();
  for (const char* name : {"action", "sync_id"})
    if (auto it = message.find(name); it != message.end()) fields[name] = *it;
  return fields;
}

// Every command text, read in arrival order; a large one off the main loop.
OrderedJsonReader& incomingMessageReader() {
  static OrderedJsonReader reader;
  return reader;
}

// Content refused on its way in is the CMS's to mend, not a fault of the player: it is answered
// (a campaign) and logged, and what was taken in before it goes on playing.
void logRefusedContent(const std::string& action, std::exception_ptr failure) {
  const std::string line = action + " not taken in: " + describeError(failure) + "; the content taken in before it stays";
  std::cout << "MQTT_LOGS:: " << line << std::endl;
  (void)debugLog("MqttViewModel", line);
}

void reportDispatchThroughSettingsLog(const std::string& message, const std::string& level) {
  auto& configuration = LinuxConfiguration::instance();
  if (configuration.onLog) configuration.onLog(message, level);
}

}  // namespace

// ---------------------------------------------------------------- entry from the transport
Task<void> MqttViewModel::_handleIncomingMessage(SharedText payload) {
  const double arrivedMs = contentStageClockMs();
  const std::size_t payloadBytes = payload->size();
  const bool large = payloadBytes >= OrderedJsonReader::kOffLoopBytes;
  Future<std::shared_ptr<JsonReading>> read = incomingMessageReader().read(std::move(payload));
  std::shared_ptr<JsonReading> reading = co_await read;
  if (!reading->value) {
    // Refused unread for its depth or size; a content command still hears that it failed,
    // from its top-level fields.
    const std::optional<json>& top = reading->topLevel;
    auto action = top ? top->find("action") : json::const_iterator();
    // Nothing of it was taken in, so no owed answer is its own: the answer goes out as it is.
    if (top && action != top->end() && action->is_string() && acknowledgedWhenFailed(action->get<std::string>()))
      _sendContentSynced(*top, "failed to apply " + action->get<std::string>() + ": " + describeError(reading->refusal));
    if (top && action != top->end() && action->is_string() && isContentAction(action->get<std::string>())) {
      logRefusedContent(action->get<std::string>(), reading->refusal);
      co_return;
    }
    std::rethrow_exception(reading->refusal);
  }
  json message = std::move(*reading->value);
  reading.reset();
  std::optional<std::string> action = actionOf(message);
  if (action && isEchoAction(*action)) co_return;
  if (action && isContentAction(*action)) {
    beginContentStages(arrivedMs);
    markContentStage("message parsed");
  }

  // What an acknowledgement names; the message itself, of any size, moves on uncopied.
  const json answered = acknowledgementFieldsOf(message);
  // The revision this message's content was stored under, once it is: its answer is owed then.
  auto notedRevision = std::make_shared<std::string>();
  std::exception_ptr failure;
  try {
    co_await _applyIncomingMessage(message, payloadBytes, notedRevision);
  } catch (...) {
    failure = std::current_exception();
  }
  if (large) releaseOffLoop(std::move(message));
  if (failure) {
    if (action && acknowledgedWhenFailed(*action)) {
      const std::string error = "failed to apply " + *action + ": " + describeError(failure);
      if (notedRevision->empty())
        _sendContentSynced(answered, error);
      else
        _answerOwedContent(PendingContentAck{answered, 0, {}, *notedRevision}, error);
    }
    if (action && isContentAction(*action)) {
      logRefusedContent(*action, failure);
      co_return;
    }
    std::rethrow_exception(failure);
  }
  if (action && isRemovalAction(*action)) _sendContentSynced(answered);
}

// ---------------------------------------------------------------- the dispatcher
Task<void> MqttViewModel::_applyIncomingMessage(json& message, std::size_t textBytes,
                                                std::shared_ptr<std::string> notedRevision) {
  std::optional<std::string> maybeAction = actionOf(message);
  if (!maybeAction) {
    std::cout << "MQTT_LOGS:: Received message without action field - ignoring" << std::endl;
    co_return;
  }
  const std::string action = *maybeAction;

  if (action == "linux_network_v1" || action == "linux_ota_v1") {
    if (isText(message, "data") && isText(message, "signature")) {
      if (action == "linux_network_v1")
        spawn(_handleLinuxNetworkCommand(std::move(message)), "linux_network_v1");
      else
        spawn(_handleLinuxOtaCommand(std::move(message)), "linux_ota_v1");
    }
    co_return;
  }

  if (action == "publish_playlist" || action == "publish_campaign") {
    // Admission and intake of content messages run one at a time, in arrival order, so an
    // older message can never overtake a newer one at one of its waits.
    // (The future is built outside the await: g++ 12 destroys temporaries of an await
    // expression twice.)
    std::function<Task<void>()> takeIn = [this, message = std::move(message), textBytes,
                                          notedRevision = std::move(notedRevision)]() mutable {
      return _takeInContent(std::move(message), textBytes, std::move(notedRevision));
    };
    Future<void> takenIn = contentChain_.enqueueVoid(std::move(takeIn));
    co_await takenIn;
    notifyListeners();
    co_return;
  }

  std::cout << "MQTT_LOGS:: Received action: " << action << std::endl;

  if (action == "action_send_logs") {
    co_await _handleSendLogs(message);
    co_return;
  }
  if (action == "create_interactivity" || action == "publish_interactivity") {
    co_await _replaceInteractivity(message, textBytes);
    co_return;
  }
  if (action == "run_interactivity") {
    _runInteractivity(message);
    co_return;
  }
  if (action == "action_reboot") {
    co_await _handleReboot(message);
    notifyListeners();
    co_return;
  }
  if (action == "action_setup_player") {
    co_await _handleSetupPlayer(message);
    co_return;
  }

  if (action == "action click") {
    std::cout << "MQTT_LOGS:: action click received" << std::endl;
  } else if (action == "capture_proof_screenshot") {
    _handleCaptureProofScreenshot(message);
  } else if (action == "proof_screenshot_schedule") {
    _handleProofScreenshotSchedule(message);
  } else if (action == "update_player_attributes") {
    co_await _handleUpdatePlayerAttributes(message);
  } else if (action == "publish_player_plugins") {
    _handlePublishPlayerPlugins(message);
  } else if (action == "play_on_demand") {
    spawn(_playOnDemand(std::move(message)), "play_on_demand");
  } else if (action == "stop_on_demand") {
    _stopOnDemand();
  } else if (action == "request_now_playing") {
    _handleRequestNowPlaying();
  } else if (action == "remove_playlist" || action == "remove_campaign") {
    _announceRemoval(action);
  } else if (action == "action_delete") {
    co_await _handleDeletePlayer(message);
  }
  notifyListeners();
}

// ---------------------------------------------------------------- content admission
Task<void> MqttViewModel::_takeInContent(json message, std::size_t textBytes,
                                         std::shared_ptr<std::string> notedRevision) {
  Preferences& preferences = Preferences::instance();
  const std::string action = message["action"].get<std::string>();

  auto resend = message.find("resend");
  if (resend != message.end() && resend->is_boolean() && resend->get<bool>()) {
    std::shared_ptr<const std::string> stored = preferences.sharedText(kStoredContentKey);
    if (stored && sameContent(*stored, message)) {
      _debugLog("content re-send unchanged; playback left as it is");
      co_return;
    }
  }

  LinuxConfiguration& configuration = LinuxConfiguration::instance();
  bool allowed = co_await configuration.allowsDownload(false);
  if (!allowed) {
    // This message replaces the one held before (never replayed now); it is stored as text,
    // encoded off the main loop when it is large, and the next content message waits its turn.
    if (deferredContent) releaseOffLoop(std::move(*deferredContent));
    deferredContent.reset();
    Future<std::shared_ptr<EncodedMessage>> encoding = encodeMessageOffLoop(std::move(message), textBytes);
    std::shared_ptr<EncodedMessage> held = co_await encoding;
    if (held->refusal) std::rethrow_exception(held->refusal);
    preferences.setString(kDeferredContentKey, std::move(held->text));
    const json answered = acknowledgementFieldsOf(held->message);
    deferredContent = std::move(held->message);
    reportDispatchThroughSettingsLog("Content update waiting for download policy", "info");
    _sendContentSynced(answered, std::nullopt, true);
    co_return;
  }

  configuration.markContentUpdate();
  const std::string revision = _nextCacheRevision();
  message["_linux_cache_revision"] = revision;
  // The stamped message is encoded once and its model read, off the main loop when it is large;
  // nothing of the player changes meanwhile, and the next content message waits its turn.
  Future<std::shared_ptr<ContentMessageReading>> read = readContentMessageOffLoop(std::move(message), textBytes);
  std::shared_ptr<ContentMessageReading> reading = co_await read;
  if (reading->text.empty()) std::rethrow_exception(reading->refusal);  // it could not be encoded
  if (reading->text.size() > kLargestStoredText) {
    // It would be lost at the next start: the player keeps what it plays and says why.
    const std::size_t bytes = reading->text.size();
    releaseOnWorker(std::move(reading));  // the last holder of the message and its model
    throw std::length_error("the message is too large to store: its text is " + std::to_string(bytes) +
                            " bytes, the player stores at most " + std::to_string(kLargestStoredText));
  }

  std::cout << "MQTT_LOGS:: Received action: " << action << std::endl;
  std::exception_ptr failure;
  try {
    // Each intake stores the message once it has read it whole (_storeTakenContent): a message
    // refused on the way leaves the content taken in before it on disk.
    if (action == "publish_playlist")
      co_await _intakePlaylist(reading, revision);
    else
      co_await _intakeCampaign(reading, revision);
  } catch (...) {
    failure = std::current_exception();
  }
  // A campaign stored under this revision is owed its answer from here on, failed or not.
  if (notedRevision && action == "publish_campaign" && cacheRevision == revision) *notedRevision = revision;
  // What is left of the reading (the model as read, before its normalisation) is let go of off the loop.
  releaseOnWorker(std::move(*reading));
  if (failure) std::rethrow_exception(failure);
}

// The message read whole becomes the stored content and the one in memory, under its revision.
void MqttViewModel::_storeTakenContent(ContentMessageReading& reading, const std::string& revision) {
  Preferences& preferences = Preferences::instance();
  const std::string action = reading.message["action"].get<std::string>();
  // This message is newer than any held one: the held one must not be replayed over it later.
  if (deferredContent || preferences.containsKey(kDeferredContentKey)) {
    deferredContent.reset();
    preferences.remove(kDeferredContentKey);
    _debugLog("held content dropped: newer content arrived (" + action + ")");
  }
  cacheRevision = revision;
  {
    // A campaign and the answer it is owed reach the disk in one write: a process killed
    // between two writes would leave stored content that no later start answers.
    Preferences::ChangeGroup together(preferences);
    // The store takes the text over; from here on the stored value is the message's text.
    preferences.setString(kStoredContentKey, std::move(reading.text));
    if (action == "publish_campaign") noteOwedContentAnswer(owedAnswerRequestOf(reading.message), revision);
  }
  releaseOffLoop(std::exchange(storedMessage, std::move(reading.message)));
  std::cout << "MQTT_LOGS:: Stored " << action << " (revision " << cacheRevision << ")" << std::endl;
}

// Microseconds since the epoch; always above the previous revision, so every accepted message
// gets a revision of its own even when the clock stands still or steps back.
std::string MqttViewModel::_nextCacheRevision() {
  long long now = nowMicros();
  if (auto previous = parseStrictInt(cacheRevision); previous && *previous >= now) now = *previous + 1;
  return std::to_string(now);
}

// ---------------------------------------------------------------- interactivity
Task<void> MqttViewModel::_replaceInteractivity(json& message, std::size_t textBytes) {
  static const json none = json::array();
  const json* list = &none;
  auto data = message.find("data");
  if (data != message.end() && !data->is_null()) {
    if (!data->is_object()) throw std::invalid_argument("interactivity data is not an object");
    auto entries = data->find("interactivity");
    if (entries != data->end() && !entries->is_null()) {
      if (!entries->is_array()) throw std::invalid_argument("interactivity list is not a list");
      // Refused whole by its length; its elements are looked at and let go of off the main loop.
      if (LinuxInteractivity::overLong(*entries)) {
        Future<void> refused = LinuxInteractivity::refuseOverLong(std::move(*entries));
        co_await refused;
      }
      list = &*entries;
    }
  }
  Future<bool> replaced = LinuxInteractivity::instance().replace(*list);
  // A refused list fails at once and is answered "error" only: it never becomes the pending
  // message, and the message before it keeps its own answer.
  if (replaced.failed()) co_await replaced;
  const long long generation = ++interactivityGeneration;
  // The pending message is this one, taken over rather than copied: the one before it is
  // never answered now. It is stored as its text, encoded off the main loop when it is large.
  if (pendingTriggers) releaseOffLoop(std::move(*pendingTriggers));
  pendingTriggers.reset();
  Future<std::shared_ptr<EncodedMessage>> encoding = encodeMessageOffLoop(std::move(message), textBytes);
  std::shared_ptr<EncodedMessage> pending = co_await encoding;
  if (pending->refusal) std::rethrow_exception(pending->refusal);
  // A later list taken meanwhile is the pending one.
  if (interactivityGeneration != generation) {
    releaseOffLoop(std::move(pending->message));
    co_return;
  }
  Preferences::instance().setString(kPendingTriggersKey, std::move(pending->text));
  const json answered = acknowledgementFieldsOf(pending->message);
  pendingTriggers = std::move(pending->message);
  bool inForce = co_await replaced;
  if (inForce && interactivityGeneration == generation) {
    _sendContentSynced(answered);
    if (pendingTriggers) releaseOffLoop(std::move(*pendingTriggers));
    pendingTriggers.reset();
    Preferences::instance().remove(kPendingTriggersKey);
  }
}

void MqttViewModel::_runInteractivity(const json& message) {
  std::string id;
  auto data = message.find("data");
  if (data != message.end() && data->is_object()) {
    auto value = data->find("interactivity_id");
    if (value != data->end() && !value->is_null()) id = textForm(*value);
  }
  bool activated = LinuxInteractivity::instance().activate(id);
  reportDispatchThroughSettingsLog(activated ? "On-demand interactivity activated"
                                     : "On-demand interactivity unavailable or restricted",
                           "info");
}

// ---------------------------------------------------------------- removal notices
void MqttViewModel::_announceRemoval(const std::string& action) {
  _publishPlayerLog(action == "remove_playlist" ? "Remove Playlist" : "Remove Campaign", "info");
  if (!playerCode.empty() && service.isConnected()) _publishContentRequest();
}

void MqttViewModel::_publishPlayerLog(const std::string& log, const std::string& type) {
  ordered_json record;
  record["action"] = "player_logs";
  record["log"] = log;
  record["name"] = "Player ";
  record["type"] = type;
  record["date_time"] = isoLocal(Clock::instance().now());
  service.publish(playerCode, encodeJson(record));
}

// ---------------------------------------------------------------- acknowledgements
namespace {
std::string contentSyncedText(const json& message, const std::optional<std::string>& error, bool held) {
  ordered_json record;
  record["action"] = "content_synced";
  record["status"] = error ? "error" : held ? "held" : "ok";
  auto action = message.find("action");
  record["received_action"] = action != message.end() ? ordered_json(*action) : ordered_json();
  auto syncId = message.find("sync_id");
  if (syncId != message.end() && !syncId->is_null()) record["sync_id"] = *syncId;
  if (error) record["error"] = utf16Length(*error) > kAckErrorLimit ? utf16Prefix(*error, kAckErrorLimit) : *error;
  record["sender"] = "Linux";
  return encodeJson(record);
}

void printContentSynced(const std::string& text) {
  std::cout << "MQTT_LOGS:: content_synced: " << text << std::endl;
}
}  // namespace

void MqttViewModel::_sendContentSynced(const json& message, const std::optional<std::string>& error, bool held) {
  const std::string text = contentSyncedText(message, error, held);
  printContentSynced(text);
  service.publishSyncAck(playerCode, text);
}

void MqttViewModel::_answerOwedContent(const PendingContentAck& entry, const std::optional<std::string>& error) {
  const std::string text = contentSyncedText(entry.request, error, false);
  if (entry.revision.empty()) {  // never noted: it goes out as it is
    printContentSynced(text);
    service.publishSyncAck(playerCode, text);
    return;
  }
  // The decision and its delivery on a live session reach the disk in one write.
  Preferences::ChangeGroup together(Preferences::instance());
  if (decideOwedContentAnswer(entry.revision, text) != OwedAnswerDecision::decided) return;  // answered once
  printContentSynced(text);
  _deliverOwedContentAnswers();
}

// The decided answers go out in the order their messages came, each once: an answer leaves the
// store only when the connected client has taken it, so the rest wait for the next session.
void MqttViewModel::_deliverOwedContentAnswers() {
  if (playerCode.empty() || !service.isConnected()) return;
  Preferences::ChangeGroup together(Preferences::instance());
  for (const OwedContentAnswer& owed : owedContentAnswers()) {
    if (!owed.answer) continue;
    if (!service.publishSyncAck(playerCode, *owed.answer)) return;
    forgetDeliveredContentAnswer(owed.revision);
  }
}

void MqttViewModel::_flushContentSyncAcks(const std::vector<std::string>& errors,
                                          std::optional<uint64_t> generation) {
  std::vector<PendingContentAck> due;
  std::vector<PendingContentAck> kept;
  for (auto& entry : pendingContentAcks) {
    if (!generation || entry.generation == *generation)
      due.push_back(std::move(entry));
    else
      kept.push_back(std::move(entry));
  }
  pendingContentAcks = std::move(kept);
  for (const auto& entry : due) {
    std::vector<std::string> all = entry.errors;
    all.insert(all.end(), errors.begin(), errors.end());
    std::optional<std::string> text;
    if (all.size() == 1) text = all.front();
    if (all.size() > 1) text = all.front() + " (+" + std::to_string(all.size() - 1) + " more)";
    _answerOwedContent(entry, text);
  }
}

void MqttViewModel::_updateMessage() { notifyListeners(); }

}  // namespace lv
