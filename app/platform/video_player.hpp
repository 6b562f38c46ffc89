// The video player: controllers for a file or a network URL, each with a frame view, created
// by the process-wide backend. The real backend plays through GStreamer (playbin, frames drawn
// by our own frame view); tests may install their own.
//
// Global options (set once, before the first video):
//   "video.decoders": ["FFmpeg"]   software decoders only (the FFmpeg ones first, no hardware)
//   "maxWidth", "maxHeight", "fitMaxSize": true
//                                  decoded frames larger than that are scaled down to fit,
//                                  keeping their aspect ratio
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/notifier.hpp"
#include "core/task.hpp"

namespace lv {

struct VideoValue {
  bool initialized = false;  // the video is open: duration and size are known
  bool playing = false;      // play() was called and neither pause() nor the end stopped it
  bool buffering = false;    // waiting for network data
  bool looping = false;      // the video starts again from the beginning at its end
  Millis position{0};
  Millis duration{0};
  int width = 0;   // natural size of the video
  int height = 0;
  double volume = 1.0;  // 0..1
  std::optional<std::string> errorDescription;  // set once the player failed
  bool hasError() const { return errorDescription.has_value(); }
};

// Notifies its listeners on every change of value(). All calls on the main loop.
class VideoController : public Notifier {
 public:
  ~VideoController() override = default;
  // Opens the video (prerolls the first frame). Fails with the error description when the
  // video cannot be opened; the description also lands in value().errorDescription.
  virtual Future<void> initialize() = 0;
  virtual Future<void> play() = 0;
  virtual Future<void> pause() = 0;
  virtual Future<void> seekTo(Millis position) = 0;
  virtual Future<void> setLooping(bool looping) = 0;
  // Clamped to 0..1.
  virtual Future<void> setVolume(double volume) = 0;
  // Stops the video and releases the decoder; later operations fail. Safe to call again.
  virtual Future<void> dispose() = 0;
  virtual const VideoValue& value() const = 0;
  // The widget that shows the frames, stretched to its area (owned by the controller; put it
  // into a container to show it). nullptr after dispose.
  virtual GtkWidget* frameView() = 0;
  // The URL or file path given at creation.
  virtual const std::string& source() const = 0;
};

class VideoBackend {
 public:
  virtual ~VideoBackend() = default;
  // url: "http://" or "https://".
  virtual std::shared_ptr<VideoController> createNetwork(const std::string& url) = 0;
  virtual std::shared_ptr<VideoController> createFile(const std::string& path) = 0;

  static VideoBackend& instance();
  // Tests: install a backend (nullptr restores the real one).
  static void setInstance(VideoBackend* backend);

  // The options for every video created afterwards (see the top of this file).
  static void setGlobalOptions(const json& options);
  static const json& globalOptions();
};

}  // namespace lv
