// The per-key step of the settings store: checks one key's value and carries out its
// immediate effect. Accepting returns normally; a refusal raises FormatError (failed),
// UnsupportedError (unsupported) or WaitingForScreen (pending).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cmath>
#include <set>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/http_client.hpp"
#include "platform/pixbuf_loading.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_wayland_rotation.hpp"
#include "utils/configuration_errors.hpp"
#include "utils/configuration_policy.hpp"
#include "utils/text_pattern.hpp"

namespace lv {

namespace {

constexpr const char* kSink = "@DEFAULT_AUDIO_SINK@";
constexpr long long kLogoMaxBytes = 2 * 1024 * 1024;

bool isBooleanKey(const std::string& key) {
  static const std::set<std::string> keys{"launch_on_boot",    "apply_app_updates", "hide_no_campaign_messages",
                                          "touch_feedback",    "use_html5_webview", "safe_video_mode",
                                          "mute_audio",        "disable_transitions"};
  return keys.count(key) > 0;
}

// A member that is present and not null.
const ordered_json* given(const ordered_json& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() || it->is_null() ? nullptr : &*it;
}

const ordered_json& windowList(const ordered_json& map, const char* key) {
  static const ordered_json empty = ordered_json::array();
  auto* list = given(map, key);
  return list ? *list : empty;
}

void requireObject(const ordered_json& value, const std::string& key) {
  if (!value.is_object()) throw ValueTypeError(key + " must be a map");
}

std::optional<std::string> x11RotationName(const std::string& rotation) {
  if (rotation == "0") return std::string("normal");
  if (rotation == "90") return std::string("right");
  if (rotation == "180") return std::string("inverted");
  if (rotation == "270") return std::string("left");
  return std::nullopt;
}

// The minutes of a "volume_timeout" value: a whole number 0..1000, as a number or numeric text.
int volumeTimeoutMinutes(const ordered_json& value) {
  auto minutes = parseStrictDouble(textForm(value));
  if (!minutes || *minutes < 0 || *minutes > 1000 || *minutes != std::round(*minutes))
    throw FormatError("Timeout must be 0\u20131000 minutes");
  return static_cast<int>(*minutes);
}

// The volume "wpctl get-volume" reports, as a percentage; 40 when it reports none.
int reportedVolume(const std::string& output) {
  static const TextPattern volume(R"(Volume:\s*([0-9.]+))");
  if (auto m = volume.search(output)) {
    auto fraction = parseStrictDouble(*(*m)[1]);
    if (fraction) return static_cast<int>(std::lround(*fraction * 100));
  }
  return 40;
}

void checkWorkingSchedule(const ordered_json& value, WallTime now) {
  requireObject(value, "working_schedule");
  auto* type = given(value, "type");
  std::string kind = type ? textForm(*type) : given(value, "schedule") ? "custom" : "always";
  if (kind != "always" && kind != "custom") throw FormatError("Invalid working schedule");
  inConfigurationWindow(windowList(value, "schedule"), now);
}

void checkContentUpdateInterval(const ordered_json& value, WallTime now) {
  requireObject(value, "content_update_interval");
  auto* interval = given(value, "interval");
  if (!(interval && interval->is_string() && interval->get<std::string>() == "realtime")) {
    auto seconds = parseStrictInt(interval ? textForm(*interval) : "60");
    if (!seconds || *seconds < 1 || *seconds > 86400) throw FormatError("Invalid update interval");
  }
  auto* restriction = given(value, "download_restrictions");
  std::string r = restriction ? textForm(*restriction) : "none";
  if (r != "none" && r != "wifi" && r != "wired" && !r.empty()) throw FormatError("Invalid download restriction");
  auto* saving = given(value, "data_saving_mode");
  if (saving && !saving->is_boolean()) throw FormatError("Invalid data saving value");
  inConfigurationWindow(windowList(value, "schedule"), now);
}

void checkReboot(const ordered_json& value, WallTime now) {
  requireObject(value, "reboot");
  auto* day = given(value, "day");
  std::string d = day ? textForm(*day) : "";
  if (d.empty() || d == "none") return;
  static const std::set<std::string> days{"monday", "tuesday",  "wednesday", "thursday",
                                          "friday", "saturday", "sunday",    "daily"};
  if (!days.count(d)) throw FormatError("Expected weekday or daily");
  ordered_json window = ordered_json::object();
  if (auto it = value.find("time"); it != value.end()) {
    window["from"] = *it;
    window["to"] = *it;
  }
  ordered_json windows = ordered_json::array();
  windows.push_back(window);
  inConfigurationWindow(windows, now);
}

// Proves the bytes to be an image by decoding them.
void requireImage(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool ok = writeToPixbufLoader(loader, bytes, &error);
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
  ok = ok && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
  std::string reason = error ? error->message : "not an image";
  if (error) g_error_free(error);
  g_object_unref(loader);
  if (!ok) throw std::runtime_error("Logo is not an image: " + reason);
}

std::string autostartEntry(bool enabled) {
  std::string launcher = "/usr/bin/lumenvia-player-start-supervised";
  if (!fileExists(launcher)) launcher = joinPath(Paths::get().home, ".local/bin/lumenvia-start-supervised");
  std::string on = enabled ? "true" : "false";
  std::string hidden = enabled ? "false" : "true";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Lumenvia Player\n"
         "Exec=" + launcher + "\n"
         "Hidden=" + hidden + "\n"
         "X-GNOME-Autostart-enabled=" + on + "\n";
}

}  // namespace

Task<void> LinuxConfiguration::validateAndApply(std::string key, ordered_json value, bool atStart) {
  bool onWayland = wayland();
  if (onWayland && key == "brightness") throw UnsupportedError("Brightness control needs an X11 session");
  if (onWayland && key == "screen_rotation" && !waylandRotationAvailable)
    throw UnsupportedError("Rotation on the Wayland kiosk needs wlr-randr (sudo apt install wlr-randr)");
  if (isBooleanKey(key) && !value.is_boolean()) throw FormatError("Expected boolean");
  if (key == "use_html5_webview" && value.get<bool>())
    throw UnsupportedError("Legacy Android WebView is unavailable on Linux; CEF is used");

  WallTime now = clock();
  if (key == "launch_on_boot") {
    if (!kiosk()) co_await applyLaunchOnBoot(value.get<bool>());
  } else if (key == "apply_app_updates") {
    if (value.get<bool>() && !managedUpdates())
      throw UnsupportedError("Install the managed updater and ask an administrator to enable update permission first");
  } else if (key == "screen_rotation") {
    if (onWayland)
      co_await WaylandRotation::instance().apply(textForm(value));
    else
      co_await rotateX11(value);
  } else if (key == "volume") {
    co_await applyVolume(value, atStart);
  } else if (key == "mute_audio") {
    co_await applyMute(value.get<bool>());
  } else if (key == "volume_timeout") {
    applyVolumeTimeout(value);
  } else if (key == "brightness") {
    co_await applyBrightness(value);
  } else if (key == "working_schedule") {
    checkWorkingSchedule(value, now);
  } else if (key == "content_update_interval") {
    checkContentUpdateInterval(value, now);
  } else if (key == "reboot") {
    checkReboot(value, now);
  } else if (key == "logo") {
    co_await applyLogo(value);
  }
}

Task<void> LinuxConfiguration::applyLaunchOnBoot(bool enabled) {
  std::string service = joinPath(Paths::get().configDir, "systemd/user/lumenvia-player.service");
  if (enabled && !fileExists(service)) {
    std::string installer = joinPath(Paths::get().executableDir, "kiosk/install-user-service.sh");
    if (!fileExists(installer)) throw UnsupportedError("Install the supervised startup service first");
    std::vector<std::string> none;
    co_await run(installer, std::move(none));
  }
  std::string folder = joinPath(Paths::get().configDir, "autostart");
  std::string file = joinPath(folder, "lumenvia-player.desktop");
  if (!makeDirs(folder) || !writeFileAtomic(file, autostartEntry(enabled)))
    throw std::runtime_error("could not write " + file);
}

Task<void> LinuxConfiguration::rotateX11(ordered_json value) {
  auto rotation = x11RotationName(textForm(value));
  if (!rotation) throw FormatError("Rotation must be 0, 90, 180 or 270");
  std::string name;
  std::string waitingReason;
  try {
    name = co_await output();
  } catch (const StateError& e) {
    waitingReason = e.message();
  }
  if (name.empty()) throw WaitingForScreen(waitingReason);
  std::vector<std::string> args{"--output", name, "--rotate", *rotation};
  co_await run("xrandr", std::move(args));
}

Task<void> LinuxConfiguration::applyVolume(ordered_json value, bool atStart) {
  int percent = configurationPercent(value);
  auto timeout = values.find("volume_timeout");
  double minutes = 0;
  if (timeout != values.end()) minutes = parseStrictDouble(textForm(*timeout)).value_or(0);
  if (minutes > 0) {
    if (atStart) {
      // A temporary volume that has been returned already stays returned; one still running
      // keeps its return time.
      if (!volumeRestoreAt) co_return;
    } else {
      std::vector<std::string> args{"get-volume", kSink};
      std::string reported = co_await run("wpctl", std::move(args));
      if (!volumeToRestore) volumeToRestore = reportedVolume(reported);
      volumeRestoreAt = clock() + std::chrono::seconds(std::llround(minutes * 60));
    }
  }
  std::vector<std::string> args{"set-volume", kSink, std::to_string(percent) + "%"};
  co_await run("wpctl", std::move(args));
}

Task<void> LinuxConfiguration::applyMute(bool muted) {
  std::string state = muted || !scheduleActive ? "1" : "0";
  std::vector<std::string> args{"set-mute", kSink, state};
  co_await run("wpctl", std::move(args));
  lastMuteState = state;
}

void LinuxConfiguration::applyVolumeTimeout(const ordered_json& value) {
  if (volumeTimeoutMinutes(value) == 0) {
    volumeRestoreAt.reset();
    volumeToRestore.reset();
  }
}

Task<void> LinuxConfiguration::applyBrightness(ordered_json value) {
  requireObject(value, "brightness");
  WallTime now = clock();
  auto* level = given(value, "value");
  configurationPercent(level ? *level : ordered_json(100));
  auto* modeValue = given(value, "mode");
  std::string mode = modeValue ? textForm(*modeValue) : "manual";
  if (mode != "manual" && mode != "schedule") throw FormatError("Invalid brightness mode");
  const ordered_json& schedule = windowList(value, "schedule");
  if (!schedule.is_array()) throw ValueTypeError("brightness schedule must be a list");
  for (const auto& entry : schedule) {
    if (!entry.is_object()) throw ValueTypeError("a brightness schedule entry must be a map");
    auto entryValue = entry.find("value");
    configurationPercent(entryValue == entry.end() ? ordered_json(nullptr) : *entryValue);
    ordered_json one = ordered_json::array();
    one.push_back(entry);
    inConfigurationWindow(one, now);
  }
  long long timeout = 0;
  if (auto* t = given(value, "timeout")) {
    if (!t->is_number()) throw ValueTypeError("brightness timeout must be a number");
    timeout = static_cast<long long>(std::trunc(t->get<double>()));
  }
  if (mode == "schedule" && timeout > 0) throw FormatError("Brightness timeout applies to manual mode only");
  if (timeout < 0 || timeout > 1000) throw FormatError("Invalid brightness timeout");
  brightnessUntil = timeout >= 1 ? std::optional<WallTime>(now + std::chrono::minutes(timeout)) : std::nullopt;
  co_await setSoftwareBrightness(brightnessAt(value, now));
}

int LinuxConfiguration::brightnessAt(const ordered_json& brightness, WallTime moment) const {
  auto* mode = given(brightness, "mode");
  if (mode && textForm(*mode) == "schedule") {
    const ordered_json& schedule = windowList(brightness, "schedule");
    if (schedule.is_array()) {
      for (const auto& entry : schedule) {
        ordered_json one = ordered_json::array();
        one.push_back(entry);
        if (inConfigurationWindow(one, moment)) {
          auto entryValue = entry.find("value");
          return configurationPercent(entryValue == entry.end() ? ordered_json(nullptr) : *entryValue);
        }
      }
    }
  }
  auto* level = given(brightness, "value");
  return configurationPercent(level ? *level : ordered_json(100));
}

Task<void> LinuxConfiguration::applyLogo(ordered_json value) {
  requireObject(value, "logo");
  if (auto* remove = given(value, "remove"); remove && remove->is_boolean() && remove->get<bool>()) co_return;
  auto* urlValue = given(value, "url");
  std::string url = urlValue ? textForm(*urlValue) : "";
  if (url.empty()) co_return;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  bool https = uri && g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0;
  if (uri) g_uri_unref(uri);
  if (!https) throw FormatError("Logo requires HTTPS");

  std::string folder = Paths::get().stateDir;
  std::string download = joinPath(folder, "custom-logo.download");
  if (!makeDirs(folder)) throw std::runtime_error("could not create " + folder);
  HttpRequest request;
  request.url = url;
  request.timeouts.connectMs = 10000;
  request.timeouts.firstByteMs = 15000;
  // The whole transfer is bounded too: a host that stalls in the body must not hold up the
  // settings (and the pairing check behind them).
  request.timeouts.totalMs = 60000;
  DownloadOptions options;
  options.destination = download;
  options.maxBytes = kLogoMaxBytes;
  HttpResponse response = co_await HttpClient::instance().download(std::move(request), std::move(options));
  std::optional<std::string> bytes;
  if (response.errorKind == HttpErrorKind::none && response.status == 200) bytes = readFileText(download);
  removeFile(download);
  if (response.errorKind == HttpErrorKind::tooLarge) throw StateError("Logo exceeds 2 MB");
  if (response.errorKind != HttpErrorKind::none) throw std::runtime_error("Logo download failed: " + response.error);
  if (response.status != 200) throw StateError("Logo HTTP " + std::to_string(response.status));
  if (!bytes) throw std::runtime_error("could not read the downloaded logo");
  if (static_cast<long long>(bytes->size()) > kLogoMaxBytes) throw StateError("Logo exceeds 2 MB");
  requireImage(*bytes);
  std::string file = joinPath(folder, "custom-logo");
  if (!writeFileAtomic(file, *bytes)) throw std::runtime_error("could not write " + file);
  ++logoGeneration;
}

}  // namespace lv
