#include "platform/video_player.hpp"

#include "platform/gst_video_player.hpp"

namespace lv {

namespace {
VideoBackend*& installedBackend() {
  static VideoBackend* backend = nullptr;
  return backend;
}
json& options() {
  static json value = json::object();
  return value;
}
bool wantsSoftwareDecoders(const json& opts) {
  auto it = opts.find("video.decoders");
  if (it == opts.end() || !it->is_array()) return false;
  for (const auto& entry : *it)
    if (entry.is_string() && entry.get<std::string>() == "FFmpeg") return true;
  return false;
}
}  // namespace

VideoBackend& VideoBackend::instance() {
  if (installedBackend()) return *installedBackend();
  static GstVideoBackend real;
  return real;
}

void VideoBackend::setInstance(VideoBackend* backend) { installedBackend() = backend; }

void VideoBackend::setGlobalOptions(const json& opts) {
  options() = opts.is_object() ? opts : json::object();
  preferSoftwareDecoders(wantsSoftwareDecoders(options()));
}

const json& VideoBackend::globalOptions() { return options(); }

}  // namespace lv
