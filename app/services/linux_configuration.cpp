#include "services/linux_configuration.hpp"

#include <glib.h>

#include <cmath>
#include <sstream>

#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "platform/preferences.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_configuration_results.hpp"
#include "services/linux_remote_backend.hpp"
#include "services/linux_wayland_rotation.hpp"
#include "utils/configuration_errors.hpp"
#include "utils/transitions.hpp"

namespace lv {

namespace {

constexpr const char* kPreferenceKey = "linux_configuration";
constexpr Millis kTickInterval{15000};
constexpr Millis kConfigurationCommandTimeout{15000};

// Keys that a null value resets, and the value that stands for null.
std::optional<ordered_json> resetValue(const std::string& key) {
  if (key == "working_schedule") return ordered_json{{"type", "always"}, {"schedule", ordered_json::array()}};
  if (key == "content_update_interval")
    return ordered_json{{"interval", "realtime"}, {"schedule", ordered_json::array()}};
  if (key == "brightness") return ordered_json{{"value", 100}, {"mode", "manual"}};
  if (key == "logo" || key == "reboot") return ordered_json::object();
  return std::nullopt;
}

// "volume_timeout" first, so that "volume" sees the timeout of the same message.
std::vector<std::string> applicationOrder() {
  std::vector<std::string> order{"volume_timeout"};
  for (const auto& key : LinuxConfiguration::settingsKeys())
    if (key != "volume_timeout") order.push_back(key);
  return order;
}

std::string updaterPath() { return joinPath(Paths::get().packageLibDir, "update-player"); }

}  // namespace

const std::vector<std::string>& LinuxConfiguration::settingsKeys() {
  static const std::vector<std::string> keys{
      "launch_on_boot", "apply_app_updates", "hide_no_campaign_messages", "touch_feedback", "use_html5_webview",
      "safe_video_mode", "screen_rotation", "reboot", "volume", "volume_timeout", "mute_audio",
      "disable_transitions", "brightness", "logo", "working_schedule", "content_update_interval"};
  return keys;
}

LinuxConfiguration& LinuxConfiguration::instance() {
  static auto* store = new LinuxConfiguration();  // lives until the process ends
  return *store;
}

LinuxConfiguration::LinuxConfiguration()
    : commandRunner(&LinuxConfiguration::runCommand), clock([] { return Clock::instance().now(); }) {}

LinuxConfiguration::~LinuxConfiguration() { close(); }

void LinuxConfiguration::close() {
  closed = true;
  if (tickTimer) tickTimer->cancel();
  tickTimer.reset();
}

void LinuxConfiguration::log(const std::string& message, const std::string& level) {
  if (onLog) onLog(message, level);
}

Task<std::string> LinuxConfiguration::run(std::string program, std::vector<std::string> arguments) {
  co_return co_await commandRunner(std::move(program), std::move(arguments));
}

// ---------------------------------------------------------------- command runner
Task<std::string> LinuxConfiguration::runCommand(std::string program, std::vector<std::string> arguments) {
  ProcessRequest request;
  request.argv.push_back(program);
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  request.timeout = kConfigurationCommandTimeout;
  ProcessResult result = co_await ProcessRunner::instance().run(std::move(request));
  if (!result.started) throw std::runtime_error(result.error.empty() ? "could not start " + program : result.error);
  if (result.timedOut) throw CommandTimeout(program + " did not finish within 15 s and was stopped");
  if (result.exitCode != 0) throw StateError(utf16Prefix(program + ": " + result.stderrText, 300));
  co_return result.stdoutText;
}

// ---------------------------------------------------------------- start
Future<void> LinuxConfiguration::start() {
  // Later callers share the first start: an application must not run on a store whose stored
  // record has not been read yet (its persist would overwrite that record).
  if (!startFuture_) startFuture_ = launch(startNow());
  return *startFuture_;
}

Task<void> LinuxConfiguration::startNow() {
  started = true;
  try {
    std::vector<std::string> args{"-nG"};
    std::string groups = co_await run("id", std::move(args));
    std::istringstream words(groups);
    for (std::string word; words >> word;)
      if (word == "lumenvia-updates") updateGroupMember = true;
  } catch (...) {
  }
  if (wayland()) {
    remoteInputAvailable = co_await LinuxRemoteBackend::instance().inputAvailable();
    waylandRotationAvailable = co_await WaylandRotation::instance().available();
  }
  loadStored();
  transitionsDisabled = disableTransitions();
  safeVideoAtStart = safeVideo();
  auto safe = results.find("safe_video_mode");
  if (safe != results.end() && !safe->is_null())
    *safe = ordered_json{{"status", "applied"}, {"message", ""}, {"value", safeVideo()}};
  for (const char* key : {"screen_rotation", "volume"})
    if (values.contains(key)) co_await reapplyAtStart(key);
  if (wayland() && waylandRotationAvailable && !values.contains("screen_rotation"))
    co_await WaylandRotation::instance().restore();
  tickTimer = Clock::instance().periodic(kTickInterval, [this] { spawn(tick(), "settings tick"); });
  co_await tick();
}

Task<void> LinuxConfiguration::reapplyAtStart(std::string key) {
  ordered_json value = values[key];
  try {
    co_await validateAndApply(key, value, true);
  } catch (const UnsupportedError& e) {
    results[key] = unsupportedResult(e.message);
  } catch (const WaitingForScreen& e) {
    results[key] = waitingForScreenResult(value, e.message);
  } catch (const std::exception& e) {
    results[key] = failedResult(e.what());
  }
}

// ---------------------------------------------------------------- application
namespace {
// Only the members the application reads: a settings map may carry anything else, of any size,
// and copying and freeing it would hold the main loop up. A value that is not a map stays
// refused as one.
template <typename J>
ordered_json appliedMembersOf(const J& given) {
  if (!given.is_object()) return ordered_json();
  ordered_json settings = ordered_json::object();
  for (const auto& key : applicationOrder())
    if (auto it = given.find(key); it != given.end()) settings[key] = *it;
  if (auto it = given.find("configuration_revision"); it != given.end()) settings["configuration_revision"] = *it;
  return settings;
}
}  // namespace

Future<ordered_json> LinuxConfiguration::apply(const json& settings, std::optional<std::string> scope) {
  return applyOnly(appliedMembersOf(settings), std::move(scope));
}

Future<ordered_json> LinuxConfiguration::apply(const ordered_json& settings, std::optional<std::string> scope) {
  return applyOnly(appliedMembersOf(settings), std::move(scope));
}

Future<ordered_json> LinuxConfiguration::applyOnly(ordered_json settings, std::optional<std::string> scope) {
  return applyChain.enqueue<ordered_json>(
      [this, settings = std::move(settings), scope = std::move(scope)]() mutable {
        return applyNow(std::move(settings), std::move(scope));
      });
}

Task<ordered_json> LinuxConfiguration::applyNow(ordered_json settings, std::optional<std::string> scope) {
  co_await start();
  if (!settings.is_object()) throw ValueTypeError("settings must be a map");
  if (scope && !scope->empty() && scope != registrationScope) {
    registrationScope = scope;
    revision = 0;
  }
  long long incoming = 0;
  auto given = settings.find("configuration_revision");
  if (given != settings.end() && !given->is_null()) {
    if (!given->is_number()) throw ValueTypeError("configuration_revision must be a number");
    incoming = static_cast<long long>(std::trunc(given->get<double>()));
  }
  if (incoming >= 1 && incoming <= revision) co_return acknowledgement();

  for (const auto& key : applicationOrder()) {
    auto it = settings.find(key);
    if (it == settings.end()) continue;
    ordered_json value = std::move(*it);  // each key is read once, and a value may be large
    if (value.is_null()) {
      auto reset = resetValue(key);
      if (!reset) {
        if (!values.contains(key)) results.erase(key);
        continue;
      }
      value = *reset;
    }
    auto stored = results.find(key);
    if (stored != results.end() && stored->is_object() && stored->value("status", "") == "applied" &&
        values.contains(key) && encodeJson(values[key]) == encodeJson(value))
      continue;
    try {
      co_await validateAndApply(key, value);
      results[key] = key == "safe_video_mode" ? safeVideoResult(value.get<bool>(), safeVideoAtStart) : appliedResult(value);
      values[key] = std::move(value);
    } catch (const UnsupportedError& e) {
      results[key] = unsupportedResult(e.message);
    } catch (const WaitingForScreen& e) {
      results[key] = waitingForScreenResult(value, e.message);
      values[key] = std::move(value);
    } catch (const std::exception& e) {
      results[key] = failedResult(utf16Prefix(e.what(), 300));
    }
  }
  if (incoming >= 1) revision = incoming;
  transitionsDisabled = disableTransitions();
  persist();
  co_await tick();
  notifyListeners();
  co_return acknowledgement();
}

Future<void> LinuxConfiguration::forget() {
  return applyChain.enqueueVoid([this]() { return forgetNow(); });
}

Task<void> LinuxConfiguration::forgetNow() {
  values = ordered_json::object();
  results = ordered_json::object();
  revision = 0;
  registrationScope.reset();
  volumeToRestore.reset();
  volumeRestoreAt.reset();
  brightnessUntil.reset();
  lastContentUpdate.reset();
  transitionsDisabled = disableTransitions();
  notifyListeners();
  co_return;
}

// ---------------------------------------------------------------- persistence
void LinuxConfiguration::persist() {
  // The values and results are lent to the record while it is encoded, not copied into it: a
  // settings value may be large.
  ordered_json record;
  record["values"] = std::move(values);
  record["revision"] = revision;
  record["registration_scope"] = registrationScope ? ordered_json(*registrationScope) : ordered_json(nullptr);
  record["results"] = std::move(results);
  if (volumeToRestore && volumeRestoreAt)
    record["volume_restore"] = ordered_json{{"value", *volumeToRestore}, {"until", isoLocal(*volumeRestoreAt)}};
  if (brightnessUntil) record["brightness_until"] = isoLocal(*brightnessUntil);
  std::exception_ptr failure;
  std::string text;
  try {
    text = encodeJson(record);
  } catch (...) {
    failure = std::current_exception();
  }
  values = std::move(record["values"]);
  results = std::move(record["results"]);
  if (failure) std::rethrow_exception(failure);
  Preferences::instance().setString(kPreferenceKey, std::move(text));
}

void LinuxConfiguration::loadStored() {
  std::string text = Preferences::instance().getString(kPreferenceKey).value_or("{}");
  try {
    ordered_json record = decodeOrderedJson(text);
    if (!record.is_object()) throw ValueTypeError("stored settings are not a map");
    auto member = [&](const char* key) -> const ordered_json* {
      auto it = record.find(key);
      return it == record.end() ? nullptr : &*it;
    };
    ordered_json newValues = ordered_json::object(), newResults = ordered_json::object();
    long long newRevision = 0;
    std::optional<std::string> newScope;
    std::optional<int> restoreValue;
    std::optional<WallTime> restoreAt, until;
    if (auto* v = member("values")) {
      if (!v->is_object()) throw ValueTypeError("values");
      newValues = *v;
    }
    if (auto* v = member("revision")) {
      if (!v->is_number()) throw ValueTypeError("revision");
      newRevision = static_cast<long long>(std::trunc(v->get<double>()));
    }
    if (auto* v = member("registration_scope"); v && !v->is_null()) {
      if (!v->is_string()) throw ValueTypeError("registration_scope");
      newScope = v->get<std::string>();
    }
    if (auto* v = member("results")) {
      if (!v->is_object()) throw ValueTypeError("results");
      newResults = *v;
    }
    if (auto* v = member("volume_restore")) {
      if (!v->is_object() || !v->contains("value") || !(*v)["value"].is_number()) throw ValueTypeError("volume_restore");
      restoreValue = static_cast<int>(std::trunc((*v)["value"].get<double>()));
      auto at = v->find("until");
      if (at != v->end() && at->is_string()) restoreAt = parseIsoDateTime(at->get<std::string>());
    }
    if (auto* v = member("brightness_until"); v && v->is_string()) until = parseIsoDateTime(v->get<std::string>());
    values = std::move(newValues);
    revision = newRevision;
    registrationScope = newScope;
    results = std::move(newResults);
    volumeToRestore = restoreValue;
    volumeRestoreAt = restoreAt;
    brightnessUntil = until;
  } catch (...) {
    // An unreadable record leaves an empty store: defaults until the CMS sends settings.
    Preferences::instance().removeUnreadable(kPreferenceKey);
    values = ordered_json::object();
    results = ordered_json::object();
    revision = 0;
  }
}

// ---------------------------------------------------------------- records
ordered_json LinuxConfiguration::acknowledgement() const {
  return ordered_json{{"action", "settings_applied"}, {"revision", revision}, {"results", results}, {"sender", "Linux"}};
}

ordered_json LinuxConfiguration::capabilities() const {
  ordered_json settings = ordered_json::object();
  for (const auto& key : settingsKeys()) {
    bool supported = true;
    if (key == "use_html5_webview") supported = false;
    if (key == "launch_on_boot" && kiosk()) supported = false;
    if (key == "brightness" && wayland()) supported = false;
    if (key == "screen_rotation" && wayland() && !waylandRotationAvailable) supported = false;
    if (key == "apply_app_updates") supported = fileExists(updaterPath()) && updateGroupMember;
    settings[key] = supported ? "supported" : "unsupported";
  }
  ordered_json interactivity{{"touch", true},        {"key", true},
                             {"on_demand", true},    {"specific_time", true},
                             {"idle_timeout", true}, {"local_api", "authenticated-loopback"},
                             {"recurring", true}};
  return ordered_json{{"protocol", 1},
                      {"platform", "linux"},
                      {"settings", settings},
                      {"interactivity", interactivity},
                      {"brightness_kind", "software"},
                      {"display_session", wayland() ? "wayland" : "x11"},
                      {"remote_input", remoteInputAvailable},
                      {"schedule_timezone", "device-local"}};
}

// ---------------------------------------------------------------- getters
bool LinuxConfiguration::hideMessages() const { return memberIsTrue(values, "hide_no_campaign_messages"); }
bool LinuxConfiguration::disableTransitions() const { return memberIsTrue(values, "disable_transitions"); }
bool LinuxConfiguration::safeVideo() const { return memberIsTrue(values, "safe_video_mode"); }
bool LinuxConfiguration::touchFeedback() const { return memberIsTrue(values, "touch_feedback"); }

bool LinuxConfiguration::removeLogo() const {
  auto logo = values.find("logo");
  return logo != values.end() && logo->is_object() && memberIsTrue(*logo, "remove");
}

std::optional<std::string> LinuxConfiguration::logoPath() const {
  auto logo = values.find("logo");
  if (logo == values.end() || !logo->is_object() || memberIsTrue(*logo, "remove")) return std::nullopt;
  auto url = logo->find("url");
  if (url == logo->end() || url->is_null()) return std::nullopt;
  std::string path = joinPath(Paths::get().stateDir, "custom-logo");
  if (!fileExists(path)) return std::nullopt;
  return path;
}

bool LinuxConfiguration::managedUpdates() const { return fileExists(updaterPath()) && updateGroupMember; }

bool LinuxConfiguration::kiosk() {
  const char* v = g_getenv("LUMENVIA_KIOSK");
  return v && std::string(v) == "1";
}

bool LinuxConfiguration::wayland() { return linuxDisplaySession() == LinuxDisplaySession::wayland; }

void LinuxConfiguration::markContentUpdate() { lastContentUpdate = Clock::instance().monotonicMicros(); }

}  // namespace lv
