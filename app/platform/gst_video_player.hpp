// The GStreamer video backend: one playbin per controller, frames drawn by our own frame view (platform/video_frame_view).
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/video_player.hpp"

namespace lv {

// gst_init once; false when GStreamer cannot start (the reason goes to standard error).
bool ensureGstreamer();

// Software decoders only: the FFmpeg decoders (gst-libav "avdec_*") rank above every other
// decoder and hardware decoders are not used. Off restores the ranks as they were.
void preferSoftwareDecoders(bool on);

class GstVideoController : public VideoController {
 public:
  // uri: what playbin opens; source: the URL or path as given.
  GstVideoController(std::string source, std::string uri, const json& options);
  ~GstVideoController() override;

  Future<void> initialize() override;
  Future<void> play() override;
  Future<void> pause() override;
  Future<void> seekTo(Millis position) override;
  Future<void> setLooping(bool looping) override;
  Future<void> setVolume(double volume) override;
  Future<void> dispose() override;
  const VideoValue& value() const override { return value_; }
  GtkWidget* frameView() override { return widget_; }
  const std::string& source() const override { return source_; }

  // The playbin (tests look at the elements it chose); nullptr after dispose.
  GstElement* pipeline() const { return playbin_; }

 private:
  static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer data);
  void handleMessage(GstMessage* message);
  static GstPadProbeReturn onSinkEvent(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  void noteMissingPlugin(GstMessage* message);
  std::string noPictureDescription() const;
  void onPrerolled(bool streamsKnown);
  void onError(const std::string& description);
  void onEndOfStream();
  void onSegmentDone();
  static void onDemuxerAdded(GstBin* bin, GstBin* sub, GstElement* element, gpointer self);
  static void onTypeFound(GstElement* typefind, guint probability, GstCaps* caps, gpointer self);
  bool loopsInSegments() const;
  // Seeks in the looping segment while looping; false when the pipeline refused.
  bool seek(Millis position, bool flush);
  void onBuffering(int percent);
  bool refreshPosition();
  void refreshDuration();
  void startPositionPolling();
  static gboolean onPositionTick(gpointer data);
  void stopPositionPolling();
  bool setState(GstState state);
  Future<void> failure(const std::string& message) const;

  std::string source_;
  GstElement* playbin_ = nullptr;
  GtkWidget* widget_ = nullptr;  // strong reference
  GstElement* frameSink_ = nullptr;  // owned by playbin_
  // Frames of the sink before its last flush or segment, for the debug line at the end (the
  // streaming thread adds to them).
  std::mutex framesLock_;
  guint64 framesRendered_ = 0, framesDropped_ = 0;
  guint busWatch_ = 0;
  VideoValue value_;
  std::optional<Completer<void>> initializing_;
  guint positionSource_ = 0;
  bool ended_ = false;
  // Local files loop in a segment. A stream keeps the flushing seek at its end: the segment seek
  // made when looping turns on left an opened HTTP stream at its start, never playing.
  const bool segmentLoops_;
  std::atomic<bool> segmentSeeksRefused_{false};
  // The file's type when it holds a still or animated picture (a GIF, a PNG) rather than a
  // video: set on a streaming thread before the pipeline has prerolled.
  std::mutex pictureTypeLock_;
  std::string pictureType_;
  bool disposed_ = false;
  std::vector<std::string> missingPlugins_;  // names of the decoders and demuxers that were not found
};

class GstVideoBackend : public VideoBackend {
 public:
  std::shared_ptr<VideoController> createNetwork(const std::string& url) override;
  std::shared_ptr<VideoController> createFile(const std::string& path) override;
};

}  // namespace lv
