// The device settings store: checks the CMS's device settings key by key, carries out their
// effect on the device, keeps the accepted values and a result per key in the preference
// "linux_configuration", answers each application with a "settings_applied" record, and runs
// the 15-second settings tick (working schedule, display power, mute, volume return,
// brightness, scheduled reboot, X11 display keeper) and the download policy.
//
// One store per process (instance()). Screens and services read the public state fields;
// only the store writes them. Listeners are notified after every application, whenever the
// working-schedule state changes, and when off-hours media is ready.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/notifier.hpp"
#include "core/serial_chain.hpp"
#include "core/task.hpp"

namespace lv {

// One output line of `xrandr --query`.
struct XOutput {
  std::string name;
  bool connected = false;
  bool primary = false;
  std::optional<int> width;          // width of the current mode; none without an active mode
  std::string rotation = "normal";   // "normal", "left", "right" or "inverted"

  static std::vector<XOutput> parse(const std::string& text);
  // The output that settings act on: connected and primary, connected, active and primary,
  // active; none otherwise.
  static std::optional<XOutput> pick(const std::vector<XOutput>& outputs);
};

class LinuxConfiguration : public Notifier {
 public:
  using CommandRunner = std::function<Task<std::string>(std::string program, std::vector<std::string> arguments)>;
  using LogSink = std::function<void(const std::string& message, const std::string& level)>;
  using AcknowledgementHook = std::function<void(const ordered_json& acknowledgement)>;

  // The settings keys in their fixed order (capabilities, application).
  static const std::vector<std::string>& settingsKeys();

  static LinuxConfiguration& instance();
  LinuxConfiguration();
  ~LinuxConfiguration() override;
  LinuxConfiguration(const LinuxConfiguration&) = delete;
  LinuxConfiguration& operator=(const LinuxConfiguration&) = delete;

  // ---- state (read by screens and services; written only by the store)
  CommandRunner commandRunner;          // runs every program of the store (runCommand)
  std::function<WallTime()> clock;      // the present time of every check
  ordered_json values = ordered_json::object();   // key -> last accepted value
  ordered_json results = ordered_json::object();  // key -> result record
  long long revision = 0;
  std::optional<std::string> registrationScope;
  bool scheduleActive = true;
  std::string offHoursMode = "black_screen";
  std::optional<std::string> offHoursMessage;
  std::optional<std::string> offHoursMediaPath;
  bool offHoursMediaIsVideo = false;
  std::optional<WallTime> nextScheduleStart;
  std::optional<std::string> offHoursUrl;
  bool displayForcedOff = false;
  bool started = false;
  bool safeVideoAtStart = false;
  bool updateGroupMember = false;
  bool tickRunning = false;
  bool closed = false;
  std::optional<std::string> lastMuteState;
  std::optional<int> lastBrightness;
  std::optional<int> volumeToRestore;
  std::optional<WallTime> volumeRestoreAt;
  std::optional<WallTime> brightnessUntil;
  // On the monotonic clock (microseconds): the download interval counts the time that passed,
  // whatever the wall clock is set to meanwhile.
  std::optional<int64_t> lastContentUpdate;
  TimerPtr tickTimer;
  SerialChain applyChain;
  // Hooks wired by device management: the log sink ("info", "warning", "error") and the
  // publisher of "settings_applied" records that the store sends by itself (the display
  // keeper's late rotation). Either may stay unset.
  LogSink onLog;
  AcknowledgementHook onAcknowledgement;
  bool waylandRotationAvailable = false;
  bool remoteInputAvailable = true;
  // Bumped whenever a new custom logo file is written, so that screens that keep the decoded
  // image know to load the file again.
  int logoGeneration = 0;

  // ---- life cycle
  // Loads the stored settings, re-applies rotation and volume, starts the tick. The first call
  // does the work; later calls return the same future.
  Future<void> start();
  // Applies a settings map; applications run one after another. The result is the
  // acknowledgement after this application (the caller publishes it).
  Future<ordered_json> apply(const json& settings, std::optional<std::string> registrationScope = std::nullopt);
  Future<ordered_json> apply(const ordered_json& settings, std::optional<std::string> registrationScope = std::nullopt);
  void close();
  // Forgets every setting in memory (values, results, revision, scope, pending volume and
  // brightness returns, the last content update), after any application under way, without
  // writing the preference: used when the CMS deleted the player, whose preferences go too.
  Future<void> forget();

  // ---- records
  ordered_json acknowledgement() const;  // {"action": "settings_applied", "revision", "results", "sender": "Linux"}
  ordered_json capabilities() const;

  // ---- getters read by screens and services
  bool hideMessages() const;
  bool removeLogo() const;
  std::optional<std::string> logoPath() const;
  bool disableTransitions() const;
  bool safeVideo() const;
  bool touchFeedback() const;
  bool managedUpdates() const;
  static bool kiosk();    // LUMENVIA_KIOSK is "1"
  static bool wayland();  // the display session is Wayland

  // ---- settings tick and download policy
  Task<void> tick();
  // Whether content may be downloaded now (data saving, download windows, update interval
  // when checkInterval, Wi-Fi/wired restriction by the route to destination). Fails when the
  // name lookup or the network-manager query of the route check fails.
  Task<bool> allowsDownload(bool checkInterval = true, std::optional<std::string> destination = std::nullopt);
  void markContentUpdate();

  // ---- the runner of operating-system programs: no shell, at most 15 s (a child that runs
  // longer is killed), the trimmed standard output on exit status 0, otherwise a StateError
  // "<program>: <standard error>" cut to 300 characters.
  static Task<std::string> runCommand(std::string program, std::vector<std::string> arguments);

  // File of the off-hours media of a URL under "off-hours/" in the state folder.
  static std::string offHoursFileFor(const std::string& url);

 private:
  // store
  Task<void> startNow();
  Future<ordered_json> applyOnly(ordered_json settings, std::optional<std::string> scope);
  Task<ordered_json> applyNow(ordered_json settings, std::optional<std::string> scope);
  Task<void> forgetNow();
  Task<void> reapplyAtStart(std::string key);
  void loadStored();
  void persist();
  void log(const std::string& message, const std::string& level);
  Task<std::string> run(std::string program, std::vector<std::string> arguments);

  // per-key step
  Task<void> validateAndApply(std::string key, ordered_json value, bool atStart = false);
  Task<void> applyLaunchOnBoot(bool enabled);
  Task<void> rotateX11(ordered_json value);
  Task<void> applyVolume(ordered_json value, bool atStart);
  Task<void> applyMute(bool muted);
  void applyVolumeTimeout(const ordered_json& value);
  Task<void> applyBrightness(ordered_json value);
  Task<void> applyLogo(ordered_json value);

  // tick
  Task<void> guardedStep(Task<void> step);
  Task<void> followWorkingSchedule(WallTime now);
  Task<void> keepMute();
  Task<void> returnVolume(WallTime now);
  Task<void> followBrightness(WallTime now);
  Task<void> scheduledReboot(WallTime now);
  Task<void> applyDisplayOff(bool off);
  void startOffHoursDownload(const std::string& url, const ordered_json& content);
  Task<void> downloadOffHoursMedia(std::string url, ordered_json content);
  int brightnessAt(const ordered_json& brightness, WallTime moment) const;

  // X11 outputs
  Task<std::vector<XOutput>> queryOutputs();
  Task<std::string> output();
  Task<XOutput> enableFallback(std::vector<XOutput> outputs);
  Task<void> keepDisplay();
  Task<void> setSoftwareBrightness(int percent);

  // download policy
  Task<bool> routeMatches(std::string restriction, std::optional<std::string> destination);

  std::optional<Future<void>> startFuture_;
  std::set<std::string> offHoursDownloads_;   // URLs being downloaded
  std::optional<WallTime> offHoursRetryAt_;  // when a failed off-hours download is tried again
};

}  // namespace lv
