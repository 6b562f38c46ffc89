#include "platform/gst_video_player.hpp"

#include <gst/video/video.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/http_session.hpp"
#include "platform/video_frame_view.hpp"
#include "platform/video_rgb_frames.hpp"
#include "utils/debug_log.hpp"

namespace lv {

namespace {
constexpr guint kPositionIntervalMs = 200;
constexpr guint kPlayFlagText = 1 << 2;  // subtitles

bool hasPrefix(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool isHardwareDecoder(GstElementFactory* factory, const std::string& name) {
  const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  if (klass && std::string(klass).find("Hardware") != std::string::npos) return true;
  for (const char* prefix : {"vaapi", "va", "v4l2", "nv", "msdk", "qsv", "omx"})
    if (hasPrefix(name, prefix)) return true;
  return false;
}

std::map<std::string, guint>& savedRanks() {
  static std::map<std::string, guint> ranks;
  return ranks;
}

std::optional<int> optionInt(const json& options, const char* key) {
  auto it = options.find(key);
  if (it == options.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int>();
}

// The frame view's sink, behind a scaler that keeps frames within the maximum size when one is set.
GstElement* makeVideoSink(const json& options, GstElement** frameSink, GtkWidget** view) {
  GstElement* sink = videoFrameSinkNew(view);
  if (!sink) return nullptr;
  *frameSink = sink;
  auto fit = options.find("fitMaxSize");
  auto maxWidth = optionInt(options, "maxWidth");
  auto maxHeight = optionInt(options, "maxHeight");
  if (fit == options.end() || !fit->is_boolean() || !fit->get<bool>() || !maxWidth || !maxHeight || *maxWidth < 1 ||
      *maxHeight < 1)
    return sink;
  GstElement* bin = gst_bin_new("capped-video-sink");
  GstElement* scale = gst_element_factory_make("videoscale", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  if (!scale || !filter) {
    if (scale) gst_object_unref(scale);
    if (filter) gst_object_unref(filter);
    gst_object_unref(bin);
    return sink;
  }
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", GST_TYPE_INT_RANGE, 1, *maxWidth, "height",
                                      GST_TYPE_INT_RANGE, 1, *maxHeight, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                      nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  gst_bin_add_many(GST_BIN(bin), scale, filter, sink, nullptr);
  gst_element_link_many(scale, filter, sink, nullptr);
  GstPad* pad = gst_element_get_static_pad(scale, "sink");
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
  gst_object_unref(pad);
  return bin;
}

// Decoding threads of the FFmpeg decoders for pictures up to 1080p. Each frame thread holds
// pictures of its own (some 13 MiB at 1080p), and a 1080p stream at 30 frames a second takes
// a fraction of one core to decode, so two threads keep up with room to spare and the rest
// only cost memory. Larger pictures take more: four threads decode a 4K stream at 30 frames a
// second with room to spare, while the decoder's own choice (a thread per core) held some
// 60 MiB of pictures per thread at 4K, on a machine of many cores twice the memory mpv needs.
constexpr guint kDecoderThreadsUpTo1080p = 2;
constexpr guint kDecoderThreadsAbove1080p = 4;
constexpr int kLargestCappedPixels = 1920 * 1088;

// Sees the stream's size before the decoder opens (the threads are fixed when it opens).
GstPadProbeReturn onDecoderCaps(GstPad* pad, GstPadProbeInfo* info, gpointer) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  int width = 0, height = 0;
  if (GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr) {
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
  }
  if (width > 0 && height > 0) {
    const guint threads = width * height <= kLargestCappedPixels ? kDecoderThreadsUpTo1080p : kDecoderThreadsAbove1080p;
    GstElement* decoder = gst_pad_get_parent_element(pad);
    if (decoder) {
      g_object_set(decoder, "max-threads", std::min(threads, g_get_num_processors()), nullptr);
      gst_object_unref(decoder);
    }
  }
  return GST_PAD_PROBE_OK;
}

// Rendering straight into the pool's pictures, the decoders of the motion-predicted codecs keep
// their reference pictures among them, so every frame they finish is still in use and is copied
// into freshly allocated memory before it goes on: at 1080p a 3 MiB allocation, page faults and
// a copy per frame, which at high load left the decoder thread at a full core and the screen at
// about a frame a second. Decoding into FFmpeg's own pictures and copying each finished one into
// a reused pool picture is one plain copy. Only these decoders are set so: the decoders that
// paint each frame over the one before (QuickTime Animation, Cinepak, Microsoft Video 1 and
// their like) then hand on every frame with the first frame's time, and the sink drops them all.
bool rendersBesideItsReferences(const std::string& decoder) {
  static const char* const kDecoders[] = {"avdec_h264", "avdec_h265",  "avdec_mpeg2video", "avdec_mpegvideo",
                                          "avdec_mpeg4", "avdec_msmpeg4", "avdec_vp8",       "avdec_vp9",
                                          "avdec_vc1",  "avdec_wmv3"};
  return std::find(std::begin(kDecoders), std::end(kDecoders), decoder) != std::end(kDecoders);
}

bool isVideoDecoder(GstElementFactory* factory) {
  const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  return klass && std::strstr(klass, "Decoder") && std::strstr(klass, "Video");
}

void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (!factory) return;
  if (isVideoDecoder(factory)) nameRgbFramesOf(element);
  if (!hasPrefix(GST_OBJECT_NAME(factory), "avdec_")) return;
  if (rendersBesideItsReferences(GST_OBJECT_NAME(factory)) &&
      g_object_class_find_property(G_OBJECT_GET_CLASS(element), "direct-rendering"))
    g_object_set(element, "direct-rendering", FALSE, nullptr);
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads")) return;
  GstPad* pad = gst_element_get_static_pad(element, "sink");
  if (!pad) return;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onDecoderCaps, nullptr, nullptr);
  gst_object_unref(pad);
}

// A video streamed over HTTPS trusts the authorities the player's other connections trust
// (LUMENVIA_CA_FILE included): playbin's HTTP source otherwise knows only the system's.
void trustPlayerAuthorities(GstElement*, GstElement* source, gpointer trust) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "tls-database"))
    g_object_set(source, "tls-database", trust, nullptr);
}

Millis nanosToMillis(gint64 ns) { return Millis(ns / GST_MSECOND); }

// The frames a sink rendered and dropped since its last flush or segment (both reset them).
std::pair<guint64, guint64> sinkFrameCounts(GstElement* sink) {
  GstStructure* stats = nullptr;
  g_object_get(sink, "stats", &stats, nullptr);
  guint64 rendered = 0, dropped = 0;
  if (stats) {
    gst_structure_get_uint64(stats, "rendered", &rendered);
    gst_structure_get_uint64(stats, "dropped", &dropped);
    gst_structure_free(stats);
  }
  return {rendered, dropped};
}

// The decoder choice asked for last; it takes effect when GStreamer starts, or at once when it runs.
bool& softwareDecodersWanted() {
  static bool wanted = false;
  return wanted;
}
bool& gstreamerRunning() {
  static bool running = false;
  return running;
}
void applyDecoderChoice(bool on);
}  // namespace

bool ensureGstreamer() {
  static const bool ok = [] {
    GError* error = nullptr;
    if (gst_init_check(nullptr, nullptr, &error)) {
      gstreamerRunning() = true;
      applyDecoderChoice(softwareDecodersWanted());
      return true;
    }
    std::fprintf(stderr, "GStreamer cannot start: %s\n", error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return false;
  }();
  return ok;
}

void preferSoftwareDecoders(bool on) {
  softwareDecodersWanted() = on;
  if (gstreamerRunning()) applyDecoderChoice(on);
}

namespace {
void applyDecoderChoice(bool on) {
  GstRegistry* registry = gst_registry_get();
  auto& saved = savedRanks();
  if (!on) {
    for (auto& [name, rank] : saved) {
      if (GstPluginFeature* feature = gst_registry_lookup_feature(registry, name.c_str())) {
        gst_plugin_feature_set_rank(feature, rank);
        gst_object_unref(feature);
      }
    }
    saved.clear();
    return;
  }
  GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
  for (GList* item = factories; item; item = item->next) {
    auto* factory = GST_ELEMENT_FACTORY(item->data);
    auto* feature = GST_PLUGIN_FEATURE(factory);
    std::string name = GST_OBJECT_NAME(factory);
    if (saved.count(name)) continue;
    guint rank = gst_plugin_feature_get_rank(feature);
    if (hasPrefix(name, "avdec_")) {
      if (rank == GST_RANK_NONE) continue;  // left out by its makers for a reason
      saved[name] = rank;
      gst_plugin_feature_set_rank(feature, GST_RANK_PRIMARY + 1 + rank);
    } else if (isHardwareDecoder(factory, name) && rank != GST_RANK_NONE) {
      saved[name] = rank;
      gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
    }
  }
  gst_plugin_feature_list_free(factories);
}
}  // namespace

// ---------------------------------------------------------------- controller

GstVideoController::GstVideoController(std::string source, std::string uri, const json& options)
    : source_(std::move(source)), segmentLoops_(hasPrefix(uri, "file://")) {
  if (!ensureGstreamer()) {
    value_.errorDescription = "GStreamer is not available";
    return;
  }
  playbin_ = gst_element_factory_make("playbin", nullptr);
  GstElement* frameSink = nullptr;
  GtkWidget* view = nullptr;
  GstElement* videoSink = playbin_ ? makeVideoSink(options, &frameSink, &view) : nullptr;
  if (!playbin_ || !videoSink) {
    if (videoSink) gst_object_unref(videoSink);
    if (view) g_object_unref(g_object_ref_sink(view));
    if (playbin_) gst_object_unref(playbin_);
    playbin_ = nullptr;
    value_.errorDescription = "the video player elements (playbin, appsink) are missing";
    return;
  }
  gst_object_ref_sink(playbin_);
  guint flags = 0;
  g_object_get(playbin_, "flags", &flags, nullptr);
  g_object_set(playbin_, "uri", uri.c_str(), "video-sink", videoSink, "flags", flags & ~kPlayFlagText, nullptr);
  g_signal_connect(playbin_, "deep-element-added", G_CALLBACK(onElementAdded), nullptr);
  g_signal_connect(playbin_, "deep-element-added", G_CALLBACK(&GstVideoController::onDemuxerAdded), this);
  // The source is set up on a streaming thread: it gets the trust list taken here, on the main loop.
  if (GTlsDatabase* trust = soup_session_get_tls_database(sharedSoupSession()))
    g_signal_connect_data(playbin_, "source-setup", G_CALLBACK(trustPlayerAuthorities), g_object_ref(trust),
                          [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
  frameSink_ = frameSink;
  if (GstPad* pad = gst_element_get_static_pad(frameSink_, "sink")) {
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      &GstVideoController::onSinkEvent, this, nullptr);
    gst_object_unref(pad);
  }
  widget_ = GTK_WIDGET(g_object_ref_sink(view));
  gtk_widget_show(widget_);
  GstBus* bus = gst_element_get_bus(playbin_);
  busWatch_ = gst_bus_add_watch(bus, &GstVideoController::onBusMessage, this);
  gst_object_unref(bus);
}

GstVideoController::~GstVideoController() { dispose(); }

Future<void> GstVideoController::failure(const std::string& message) const {
  Completer<void> failed;
  failed.fail(std::make_exception_ptr(std::runtime_error(message)));
  return failed.future();
}

bool GstVideoController::setState(GstState state) {
  return playbin_ && gst_element_set_state(playbin_, state) != GST_STATE_CHANGE_FAILURE;
}

Future<void> GstVideoController::initialize() {
  if (disposed_) return failure("video disposed");
  if (value_.hasError()) return failure(*value_.errorDescription);
  if (value_.initialized) return readyFuture();
  if (initializing_) return initializing_->future();
  initializing_.emplace();
  Future<void> result = initializing_->future();
  GstStateChangeReturn ret = gst_element_set_state(playbin_, GST_STATE_PAUSED);
  if (ret == GST_STATE_CHANGE_FAILURE) {
    onError(missingPlugins_.empty() ? "the video cannot be opened: " + source_ : noPictureDescription());
  } else if (ret == GST_STATE_CHANGE_SUCCESS || ret == GST_STATE_CHANGE_NO_PREROLL) {
    // A live source opens before its streams are known: they cannot be looked at yet.
    onPrerolled(ret == GST_STATE_CHANGE_SUCCESS);
  }
  return result;
}

Future<void> GstVideoController::play() {
  if (disposed_) return failure("video disposed");
  if (!playbin_) return failure(value_.errorDescription.value_or("no video player"));
  if (ended_) {
    ended_ = false;
    seek(Millis(0), true);
    value_.position = Millis(0);
  }
  value_.playing = true;
  bool ok = value_.buffering || setState(GST_STATE_PLAYING);
  startPositionPolling();
  notifyListeners();
  return ok ? readyFuture() : failure("the video cannot play");
}

Future<void> GstVideoController::pause() {
  if (disposed_) return failure("video disposed");
  if (!playbin_) return failure(value_.errorDescription.value_or("no video player"));
  value_.playing = false;
  stopPositionPolling();
  bool ok = setState(GST_STATE_PAUSED);
  refreshPosition();
  notifyListeners();
  return ok ? readyFuture() : failure("the video cannot pause");
}

Future<void> GstVideoController::seekTo(Millis position) {
  if (disposed_) return failure("video disposed");
  if (!playbin_) return failure(value_.errorDescription.value_or("no video player"));
  if (position < Millis(0)) position = Millis(0);
  if (value_.duration > Millis(0) && position > value_.duration) position = value_.duration;
  if (!seek(position, true)) return failure("the video cannot seek");
  ended_ = false;
  value_.position = position;
  notifyListeners();
  return readyFuture();
}

Future<void> GstVideoController::setLooping(bool looping) {
  if (disposed_) return failure("video disposed");
  if (value_.looping != looping) {
    value_.looping = looping;
    // An open video goes on from where it is, in the looping segment from now on.
    if (looping && loopsInSegments() && value_.initialized && !ended_ && !value_.hasError()) {
      refreshPosition();
      seek(value_.position, true);
    }
    notifyListeners();
  }
  return readyFuture();
}

Future<void> GstVideoController::setVolume(double volume) {
  if (disposed_) return failure("video disposed");
  volume = std::clamp(volume, 0.0, 1.0);
  if (playbin_) g_object_set(playbin_, "volume", volume, nullptr);
  if (value_.volume != volume) {
    value_.volume = volume;
    notifyListeners();
  }
  return readyFuture();
}

Future<void> GstVideoController::dispose() {
  if (disposed_) return readyFuture();
  disposed_ = true;
  stopPositionPolling();
  if (busWatch_) g_source_remove(busWatch_);
  busWatch_ = 0;
  if (playbin_) {
    auto [rendered, dropped] = sinkFrameCounts(frameSink_);
    {
      std::lock_guard<std::mutex> hold(framesLock_);
      rendered += framesRendered_;
      dropped += framesDropped_;
    }
    frameSink_ = nullptr;
    const VideoFrameCounts view = videoFrameCounts(widget_);
    debugLog("VideoPlayer", "frames of " + source_ + ": rendered " + std::to_string(rendered) + ", dropped " +
                                std::to_string(dropped) + ", painted " + std::to_string(view.painted) +
                                ", replaced before painting " + std::to_string(view.superseded));
    gst_element_set_state(playbin_, GST_STATE_NULL);
    gst_object_unref(playbin_);
    playbin_ = nullptr;
  }
  if (widget_) {
    // A disposed video has nothing to show: its frame view leaves the screen with it.
    if (GtkWidget* parent = gtk_widget_get_parent(widget_)) gtk_container_remove(GTK_CONTAINER(parent), widget_);
    g_object_unref(widget_);
    widget_ = nullptr;
  }
  if (initializing_ && !initializing_->isCompleted())
    initializing_->fail(std::make_exception_ptr(std::runtime_error("video disposed")));
  value_.playing = false;
  return readyFuture();
}

gboolean GstVideoController::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  static_cast<GstVideoController*>(data)->handleMessage(message);
  return G_SOURCE_CONTINUE;
}

void GstVideoController::handleMessage(GstMessage* message) {
  if (disposed_) return;
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
      if (!value_.initialized) {
        onPrerolled(true);
      } else if (refreshPosition()) {
        notifyListeners();
      }
      break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      std::string description = error ? error->message : "video error";
      if (!missingPlugins_.empty()) description += " (" + noPictureDescription() + ")";
      onError(description);
      if (error) g_error_free(error);
      g_free(debug);
      break;
    }
    case GST_MESSAGE_EOS:
      onEndOfStream();
      break;
    case GST_MESSAGE_SEGMENT_DONE:
      onSegmentDone();
      break;
    case GST_MESSAGE_BUFFERING: {
      gint percent = 100;
      gst_message_parse_buffering(message, &percent);
      onBuffering(percent);
      break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
      refreshDuration();
      notifyListeners();
      break;
    case GST_MESSAGE_ELEMENT:
      noteMissingPlugin(message);
      break;
    default:
      break;
  }
}

// On the thread that sends the event, before the sink sees it: a flush and every new segment
// (each pass of a looping video) reset the sink's counts, so they are added to the totals first.
GstPadProbeReturn GstVideoController::onSinkEvent(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
  if (type != GST_EVENT_FLUSH_START && type != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
  auto* self = static_cast<GstVideoController*>(data);
  auto [rendered, dropped] = sinkFrameCounts(GST_ELEMENT(GST_PAD_PARENT(pad)));
  std::lock_guard<std::mutex> hold(self->framesLock_);
  self->framesRendered_ += rendered;
  self->framesDropped_ += dropped;
  return GST_PAD_PROBE_OK;
}

// A stream whose decoder or demuxer is not installed is left out by playbin, which then opens
// with what remains (often the audio alone): its name is kept for the error of a video
// without pictures.
void GstVideoController::noteMissingPlugin(GstMessage* message) {
  const GstStructure* s = gst_message_get_structure(message);
  if (!s || !gst_structure_has_name(s, "missing-plugin")) return;
  const gchar* name = gst_structure_get_string(s, "name");
  const std::string what = name ? name : "a GStreamer plug-in";
  if (std::find(missingPlugins_.begin(), missingPlugins_.end(), what) == missingPlugins_.end())
    missingPlugins_.push_back(what);
  debugLog("VideoPlayer", "missing for " + source_ + ": " + what);
}

std::string GstVideoController::noPictureDescription() const {
  if (missingPlugins_.empty()) return "the video has no picture that can be shown: " + source_;
  std::string names;
  for (const auto& name : missingPlugins_) names += (names.empty() ? "" : ", ") + name;
  return "the video cannot be shown, missing: " + names;
}

void GstVideoController::onPrerolled(bool streamsKnown) {
  // Without a video stream there is nothing to show: opening it is a failure, not a black
  // picture that counts as playing.
  gint videoStreams = 0;
  g_object_get(playbin_, "n-video", &videoStreams, nullptr);
  if (streamsKnown && videoStreams < 1) {
    onError(noPictureDescription());
    return;
  }
  std::string pictureType;
  {
    std::lock_guard<std::mutex> hold(pictureTypeLock_);
    pictureType = pictureType_;
  }
  if (!pictureType.empty()) {
    // Stopped at once: nothing of it is to play.
    gst_element_set_state(playbin_, GST_STATE_NULL);
    onError("the video cannot play: " + source_ + " is a picture (" + pictureType + "), not a video");
    return;
  }
  refreshDuration();
  GstPad* pad = nullptr;
  g_signal_emit_by_name(playbin_, "get-video-pad", 0, &pad);
  if (pad) {
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
      GstVideoInfo info;
      if (gst_video_info_from_caps(&info, caps)) {
        value_.width = GST_VIDEO_INFO_WIDTH(&info);
        value_.height = GST_VIDEO_INFO_HEIGHT(&info);
      }
      gst_caps_unref(caps);
    }
    gst_object_unref(pad);
  }
  refreshPosition();
  value_.initialized = true;
  notifyListeners();
  if (initializing_) initializing_->complete();
}

void GstVideoController::onError(const std::string& description) {
  value_.errorDescription = description;
  value_.playing = false;
  value_.buffering = false;
  stopPositionPolling();
  notifyListeners();
  if (initializing_ && !initializing_->isCompleted())
    initializing_->fail(std::make_exception_ptr(std::runtime_error(description)));
}

bool GstVideoController::seek(Millis position, bool flush) {
  if (!playbin_) return false;
  // While looping, the play runs in a segment: its end is announced instead of ending the
  // stream, and the next pass is queued behind the frames still on their way, so the picture
  // goes on without the stop, emptied queues and late first frames of a flushing seek.
  const bool segment = value_.looping && loopsInSegments();
  int flags = GST_SEEK_FLAG_ACCURATE;
  if (flush) flags |= GST_SEEK_FLAG_FLUSH;
  if (segment) flags |= GST_SEEK_FLAG_SEGMENT;
  return gst_element_seek(playbin_, 1.0, GST_FORMAT_TIME, GstSeekFlags(flags), GST_SEEK_TYPE_SET,
                          position.count() * GST_MSECOND, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
}

// On the thread that builds the pipeline. The transport stream demuxer refuses a segment
// seek, and the stream stops for good with the flush it began: such a video loops by seeking
// at its end.
void GstVideoController::onDemuxerAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "tsdemux") == 0)
    static_cast<GstVideoController*>(data)->segmentSeeksRefused_ = true;
  if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "typefind") == 0)
    g_signal_connect(element, "have-type", G_CALLBACK(&GstVideoController::onTypeFound), data);
}

// On a streaming thread, for the file as a whole (a demuxer's streams are not looked at here:
// a clip's motion JPEG stream is a picture type inside a video). A picture file has no frame
// times to play by: its decoder hands on every frame of an animation with one time, so the
// picture stands still while each pass of the loop ends at once, a core busy for as long as it
// is shown.
void GstVideoController::onTypeFound(GstElement*, guint, GstCaps* caps, gpointer data) {
  const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  if (!s || !g_str_has_prefix(gst_structure_get_name(s), "image/")) return;
  auto* self = static_cast<GstVideoController*>(data);
  std::lock_guard<std::mutex> hold(self->pictureTypeLock_);
  self->pictureType_ = gst_structure_get_name(s);
}

bool GstVideoController::loopsInSegments() const { return segmentLoops_ && !segmentSeeksRefused_; }

void GstVideoController::onSegmentDone() {
  if (!value_.looping) {
    // Looping was turned off during the pass: this is its end.
    onEndOfStream();
    return;
  }
  // A source that cannot seek this way (some network streams) starts again with a flush.
  if (!seek(Millis(0), false)) seek(Millis(0), true);
  value_.position = Millis(0);
  notifyListeners();
}

void GstVideoController::onEndOfStream() {
  if (value_.looping) {
    seek(Millis(0), true);
    value_.position = Millis(0);
  } else {
    ended_ = true;
    value_.playing = false;
    stopPositionPolling();
    if (value_.duration > Millis(0)) value_.position = value_.duration;
  }
  notifyListeners();
}

void GstVideoController::onBuffering(int percent) {
  bool buffering = percent < 100;
  if (buffering == value_.buffering) return;
  value_.buffering = buffering;
  // Playing on while the queue is empty would stutter: wait for the data, then go on.
  if (value_.playing) setState(buffering ? GST_STATE_PAUSED : GST_STATE_PLAYING);
  notifyListeners();
}

bool GstVideoController::refreshPosition() {
  gint64 ns = 0;
  if (!playbin_ || !gst_element_query_position(playbin_, GST_FORMAT_TIME, &ns) || ns < 0) return false;
  Millis position = nanosToMillis(ns);
  if (position == value_.position) return false;
  value_.position = position;
  return true;
}

void GstVideoController::refreshDuration() {
  gint64 ns = 0;
  if (playbin_ && gst_element_query_duration(playbin_, GST_FORMAT_TIME, &ns) && ns > 0)
    value_.duration = nanosToMillis(ns);
}

// The media plays in real time, so its position is sampled on the real clock.
void GstVideoController::startPositionPolling() {
  if (positionSource_) return;
  positionSource_ = g_timeout_add(kPositionIntervalMs, &GstVideoController::onPositionTick, this);
}

gboolean GstVideoController::onPositionTick(gpointer data) {
  auto* self = static_cast<GstVideoController*>(data);
  if (self->refreshPosition()) self->notifyListeners();
  return G_SOURCE_CONTINUE;
}

void GstVideoController::stopPositionPolling() {
  if (positionSource_) g_source_remove(positionSource_);
  positionSource_ = 0;
}

// ---------------------------------------------------------------- backend

std::shared_ptr<VideoController> GstVideoBackend::createNetwork(const std::string& url) {
  return std::make_shared<GstVideoController>(url, url, VideoBackend::globalOptions());
}

std::shared_ptr<VideoController> GstVideoBackend::createFile(const std::string& path) {
  std::string uri = path;
  if (!hasPrefix(path, "file://")) {
    gchar* converted = gst_filename_to_uri(path.c_str(), nullptr);
    if (converted) uri = converted;
    g_free(converted);
  }
  return std::make_shared<GstVideoController>(path, uri, VideoBackend::globalOptions());
}

}  // namespace lv
