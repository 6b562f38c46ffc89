// Reporting hooks of the player model: the screen capture for proof screenshots and the end of
// the legacy remote view.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <iostream>

#include "core/paths.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_remote_backend.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lv {

namespace {

constexpr Millis kCaptureTimeout{15000};
constexpr int kJpegQuality = 85;

// The PNG at path as JPEG bytes; none when it cannot be read.
std::optional<std::string> jpegFromImageFile(const std::string& path) {
  GError* e = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), &e);
  if (!image) {
    std::cout << "MQTT_LOGS:: Screenshot unreadable: " << (e ? e->message : "unknown error") << std::endl;
    if (e) g_error_free(e);
    return std::nullopt;
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  std::string quality = std::to_string(kJpegQuality);
  gboolean saved = gdk_pixbuf_save_to_buffer(image, &buffer, &size, "jpeg", &e, "quality", quality.c_str(), nullptr);
  g_object_unref(image);
  if (!saved) {
    std::cout << "MQTT_LOGS:: Screenshot encoding failed: " << (e ? e->message : "unknown error") << std::endl;
    if (e) g_error_free(e);
    return std::nullopt;
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

}  // namespace

Task<std::optional<std::string>> MqttViewModel::_captureScreenshotForLinux() {
  const Paths& paths = Paths::get();
  makeDirs(paths.tempDir);
  std::string file = joinPath(paths.tempDir, "lumenvia-screenshot-" + std::to_string(nowMicros()) + ".png");
  bool wayland = linuxDisplaySession() == LinuxDisplaySession::wayland;
  std::vector<std::string> argv = wayland ? std::vector<std::string>{"grim", file}
                                          : std::vector<std::string>{"scrot", "--overwrite", "--silent", file};
  ProcessResult result = co_await runProcess(argv, kCaptureTimeout);
  std::optional<std::string> jpeg;
  if (result.ok() && fileExists(file)) {
    jpeg = jpegFromImageFile(file);
  } else {
    std::string why = !result.stderrText.empty() ? result.stderrText : result.error;
    std::cout << "MQTT_LOGS:: Screenshot with " << argv.front() << " failed: " << why << std::endl;
  }
  removeFile(file);
  co_return jpeg;
}

void MqttViewModel::_stopRemoteView() {
  if (remoteViewFrameTimer) {
    remoteViewFrameTimer->cancel();
    remoteViewFrameTimer.reset();
  }
  remoteViewRunning = false;
  std::cout << "MQTT_LOGS:: Remote view stopped" << std::endl;
}

}  // namespace lv
