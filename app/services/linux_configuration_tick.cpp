// The settings tick: every 15 s it keeps the X11 display, follows the working schedule
// (off-hours screen, display power), the mute state, a temporary volume's return, the
// brightness schedule and the scheduled reboot. Each step stands on its own: one that fails
// is logged and the later steps still run.
#include <glib.h>
#include <glib/gstdio.h>

#include "core/crypto.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "platform/http_client.hpp"
#include "platform/preferences.hpp"
#include "services/linux_configuration.hpp"
#include "utils/configuration_errors.hpp"
#include "utils/configuration_policy.hpp"
#include "utils/text_pattern.hpp"

namespace lv {

namespace {

constexpr const char* kTickSink = "@DEFAULT_AUDIO_SINK@";
constexpr const char* kLastRebootKey = "linux_last_scheduled_reboot";
constexpr long long kOffHoursMaxBytes = 524288000;
constexpr std::chrono::seconds kOffHoursRetryDelay{60};

const std::set<std::string>& offHoursModes() {
  static const std::set<std::string> modes{"display_off", "black_screen", "message", "content", "continue"};
  return modes;
}

const ordered_json& memberOrEmptyObject(const ordered_json& map, const char* key) {
  static const ordered_json empty = ordered_json::object();
  auto it = map.find(key);
  return it != map.end() && it->is_object() ? *it : empty;
}

std::string tickWeekdayName(int weekday) {
  static const char* names[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
  return names[weekday];
}

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string base64Url(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out;
  for (const char* c = encoded; *c; ++c) {
    if (*c == '=') continue;
    out.push_back(*c == '+' ? '-' : *c == '/' ? '_' : *c);
  }
  g_free(encoded);
  return out;
}

std::string urlPathLower(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  std::string path = uri ? g_uri_get_path(uri) : url;
  if (uri) g_uri_unref(uri);
  return toLower(path);
}

}  // namespace

std::string LinuxConfiguration::offHoursFileFor(const std::string& url) {
  // The encoded tail keeps the name readable; the hash of the whole URL keeps two URLs that
  // share a long tail apart.
  std::string tail = base64Url(url);
  if (tail.size() > 120) tail = tail.substr(tail.size() - 120);
  std::string name = sha256Hex(url).substr(0, 16) + "-" + tail;
  return joinPath(joinPath(Paths::get().stateDir, "off-hours"), name);
}

Task<void> LinuxConfiguration::tick() {
  if (tickRunning || closed) co_return;
  tickRunning = true;
  if (!wayland()) {
    try {
      co_await keepDisplay();
    } catch (...) {
      log("Display check: " + describeError(std::current_exception()), "error");
    }
  }
  WallTime now = clock();
  co_await guardedStep(followWorkingSchedule(now));
  co_await guardedStep(keepMute());
  co_await guardedStep(returnVolume(now));
  co_await guardedStep(followBrightness(now));
  co_await guardedStep(scheduledReboot(now));
  tickRunning = false;
}

Task<void> LinuxConfiguration::guardedStep(Task<void> step) {
  try {
    co_await std::move(step);
  } catch (...) {
    log("Configuration schedule: " + describeError(std::current_exception()), "error");
  }
}

Task<void> LinuxConfiguration::followWorkingSchedule(WallTime now) {
  auto stored = values.find("working_schedule");
  bool hasSchedule = stored != values.end() && stored->is_object();
  static const ordered_json none = ordered_json::object();
  const ordered_json& schedule = hasSchedule ? *stored : none;
  // Read in place: the stored schedule may hold any number of windows, and this runs every tick.
  static const ordered_json noWindows = ordered_json::array();
  const ordered_json* found = &noWindows;
  if (auto it = schedule.find("schedule"); it != schedule.end() && !it->is_null()) found = &*it;
  const ordered_json& windows = *found;

  auto type = schedule.find("type");
  bool always = !hasSchedule || (type != schedule.end() && type->is_string() && type->get<std::string>() == "always");
  bool active = always || inConfigurationWindow(windows, now);

  const ordered_json& offHours = memberOrEmptyObject(schedule, "off_hours");
  std::string mode = "black_screen";
  if (auto m = offHours.find("mode"); m != offHours.end() && m->is_string() && offHoursModes().count(*m))
    mode = m->get<std::string>();
  if (!active && mode == "continue") active = true;

  std::optional<std::string> message;
  if (auto m = offHours.find("message"); m != offHours.end() && !m->is_null()) message = trim(textForm(*m));
  const ordered_json& content = memberOrEmptyObject(offHours, "content");
  std::string url;
  if (auto u = content.find("url"); u != content.end() && !u->is_null()) url = textForm(*u);

  if (mode == "message" && (!message || message->empty())) mode = "black_screen";
  if (mode == "content" && !startsWith(url, "https://")) mode = "black_screen";
  std::optional<WallTime> nextStart = active ? std::nullopt : nextConfigurationStart(windows, now);
  std::optional<std::string> shownMessage = mode == "message" ? message : std::nullopt;

  bool changed = active != scheduleActive || mode != offHoursMode || offHoursMessage != shownMessage ||
                 nextScheduleStart != nextStart;
  scheduleActive = active;
  offHoursMode = mode;
  offHoursMessage = shownMessage;
  nextScheduleStart = nextStart;

  if (!active && mode == "content") {
    if (url != offHoursUrl) {
      offHoursUrl = url;
      offHoursMediaPath.reset();
      offHoursRetryAt_.reset();
      startOffHoursDownload(url, content);
    } else if (!offHoursMediaPath && offHoursRetryAt_ && now >= *offHoursRetryAt_) {
      offHoursRetryAt_.reset();
      startOffHoursDownload(url, content);
    }
  }
  co_await applyDisplayOff(!active && mode == "display_off");
  if (changed) {
    notifyListeners();
    log(active ? "Working schedule active" : "Working schedule inactive (" + mode + ")", "info");
  }
}

Task<void> LinuxConfiguration::keepMute() {
  bool muteStored = values.contains("mute_audio");
  bool muted = values.value("mute_audio", ordered_json(false)) == ordered_json(true);
  std::string wanted = !muted && scheduleActive ? "0" : "1";
  if (wanted == lastMuteState) co_return;
  if (!muteStored && scheduleActive && !lastMuteState) co_return;
  std::vector<std::string> args{"set-mute", kTickSink, wanted};
  co_await run("wpctl", std::move(args));
  lastMuteState = wanted;
}

Task<void> LinuxConfiguration::returnVolume(WallTime now) {
  if (!volumeRestoreAt || now < *volumeRestoreAt) co_return;
  if (volumeToRestore) {
    std::vector<std::string> args{"set-volume", kTickSink, std::to_string(*volumeToRestore) + "%"};
    co_await run("wpctl", std::move(args));
  }
  volumeRestoreAt.reset();
  volumeToRestore.reset();
  persist();
}

Task<void> LinuxConfiguration::followBrightness(WallTime now) {
  if (wayland()) co_return;
  auto stored = values.find("brightness");
  if (stored == values.end() || !stored->is_object()) co_return;
  int level = brightnessUntil && now >= *brightnessUntil ? 100 : brightnessAt(*stored, now);
  if (lastBrightness == level) co_return;
  co_await setSoftwareBrightness(level);
}

Task<void> LinuxConfiguration::scheduledReboot(WallTime now) {
  auto stored = values.find("reboot");
  if (stored == values.end() || !stored->is_object()) co_return;
  LocalParts today = localParts(now);
  auto day = stored->find("day");
  std::string dayName = day == stored->end() || day->is_null() ? "" : textForm(*day);
  if (dayName != "daily" && dayName != tickWeekdayName(today.weekday)) co_return;
  auto time = stored->find("time");
  if (time == stored->end() || time->is_null()) co_return;
  std::string at = textForm(*time);
  if (at != twoDigits(today.hour) + ":" + twoDigits(today.minute)) co_return;
  std::string key = std::to_string(today.year) + "-" + std::to_string(today.month) + "-" + std::to_string(today.day) +
                    "-" + at;
  if (Preferences::instance().getString(kLastRebootKey) == key) co_return;
  Preferences::instance().setString(kLastRebootKey, key);
  // On disk before the machine goes down, or the same minute after the reboot reboots again.
  Preferences::instance().flush();
  log("Scheduled reboot", "info");
  std::vector<std::string> args{"--no-ask-password", "reboot"};
  co_await run("systemctl", std::move(args));
}

Task<void> LinuxConfiguration::applyDisplayOff(bool off) {
  if (wayland()) co_return;
  try {
    if (off) {
      if (!displayForcedOff) {
        std::vector<std::string> enable{"+dpms"};
        co_await run("xset", std::move(enable));
      }
      // Every tick while off, so that a display that woke up goes dark again.
      std::vector<std::string> force{"dpms", "force", "off"};
      co_await run("xset", std::move(force));
      displayForcedOff = true;
    } else if (displayForcedOff) {
      displayForcedOff = false;
      std::vector<std::string> force{"dpms", "force", "on"};
      co_await run("xset", std::move(force));
      std::vector<std::string> disable{"-dpms"};
      co_await run("xset", std::move(disable));
    }
  } catch (...) {
    log("Display power change failed: " + describeError(std::current_exception()), "warning");
  }
}

// ---------------------------------------------------------------- off-hours media
void LinuxConfiguration::startOffHoursDownload(const std::string& url, const ordered_json& content) {
  if (offHoursDownloads_.count(url)) return;  // already on its way
  spawn(downloadOffHoursMedia(url, content), "off-hours download");
}

Task<void> LinuxConfiguration::downloadOffHoursMedia(std::string url, ordered_json content) {
  offHoursDownloads_.insert(url);
  try {
    static const TextPattern videoPath(R"(\.(mp4|webm|mov|mkv|m4v)$)");
    auto kind = content.find("kind");
    std::string kindText = kind == content.end() || kind->is_null() ? "" : toLower(textForm(*kind));
    bool isVideo = contains(kindText, "video") || videoPath.matches(urlPathLower(url));
    std::string path = offHoursFileFor(url);
    if (fileSize(path) <= 0) {
      std::string part = path + ".part";
      if (!makeDirs(parentDir(path))) throw std::runtime_error("could not create " + parentDir(path));
      HttpRequest request;
      request.url = url;
      request.timeouts.connectMs = 15000;
      request.timeouts.firstByteMs = 30000;
      DownloadOptions options;
      options.destination = part;
      options.maxBytes = kOffHoursMaxBytes;
      HttpResponse response = co_await HttpClient::instance().download(std::move(request), std::move(options));
      if (response.errorKind == HttpErrorKind::tooLarge) throw StateError("larger than 500 MB");
      if (response.errorKind != HttpErrorKind::none) throw std::runtime_error(response.error);
      if (response.status != 200) throw StateError("HTTP " + std::to_string(response.status));
      if (g_rename(part.c_str(), path.c_str()) != 0) throw std::runtime_error("could not rename " + part);
    }
    if (offHoursUrl == url) {
      offHoursMediaPath = path;
      offHoursMediaIsVideo = isVideo;
      notifyListeners();
    }
  } catch (...) {
    log("Off-hours content could not be downloaded: " + describeError(std::current_exception()), "warning");
    // Tried again after a pause while the schedule still asks for this content.
    if (offHoursUrl == url) offHoursRetryAt_ = clock() + kOffHoursRetryDelay;
  }
  offHoursDownloads_.erase(url);
}

}  // namespace lv
