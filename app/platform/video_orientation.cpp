#include "platform/video_orientation.hpp"

#include <atomic>

namespace lv {

namespace {

struct OrientationWatch {
  GstBin* bin;          // holds the pads below
  GstPad* entry;        // the bin's sink pad
  GstPad* sinkPad;      // where the frames go while they are upright
  std::atomic<bool> turning{false};
};

// True for a tag that says the pictures are stored turned or mirrored.
bool saysTurned(GstEvent* event) {
  GstTagList* tags = nullptr;
  gst_event_parse_tag(event, &tags);
  gchar* orientation = nullptr;
  if (!tags || !gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation)) return false;
  const bool turned = g_strcmp0(orientation, "rotate-0") != 0;
  g_free(orientation);
  return turned;
}

// Runs on the streaming thread between two pushes into the bin: the filter goes in front of the
// sink, and the stream's format, segment and tags, which stay on the bin's pad, reach it with
// the next frame.
GstPadProbeReturn insertFilter(GstPad*, GstPadProbeInfo*, gpointer data) {
  auto* w = static_cast<OrientationWatch*>(data);
  GstElement* flip = gst_element_factory_make("videoflip", nullptr);
  if (!flip) return GST_PAD_PROBE_REMOVE;
  // "auto" follows the stream's orientation tags from here on, a later change included.
  gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
  gst_bin_add(w->bin, flip);
  GstPad* flipSink = gst_element_get_static_pad(flip, "sink");
  GstPad* flipSource = gst_element_get_static_pad(flip, "src");
  gst_element_sync_state_with_parent(flip);
  gst_ghost_pad_set_target(GST_GHOST_PAD(w->entry), nullptr);
  gst_pad_link(flipSource, w->sinkPad);
  gst_ghost_pad_set_target(GST_GHOST_PAD(w->entry), flipSink);
  gst_object_unref(flipSink);
  gst_object_unref(flipSource);
  return GST_PAD_PROBE_REMOVE;
}

GstPadProbeReturn onEvent(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* w = static_cast<OrientationWatch*>(data);
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_TAG || w->turning || !saysTurned(event)) return GST_PAD_PROBE_OK;
  w->turning = true;
  // The filter is put in once this event has passed; it then takes the tag from the pad.
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_IDLE, insertFilter, w, nullptr);
  return GST_PAD_PROBE_OK;
}

}  // namespace

GstElement* orientationFollowingSink(GstElement* sink) {
  GstElement* bin = gst_bin_new("orientation-following-sink");
  gst_bin_add(GST_BIN(bin), sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  GstPad* entry = gst_ghost_pad_new("sink", sinkPad);
  gst_element_add_pad(bin, entry);
  // The pad inside the bin that pushes into the sink sees every event before the sink does.
  GstPad* inside = GST_PAD(gst_proxy_pad_get_internal(GST_PROXY_PAD(entry)));
  auto* watch = new OrientationWatch{GST_BIN(bin), entry, sinkPad};
  gst_pad_add_probe(inside, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onEvent, watch, [](gpointer data) {
    auto* w = static_cast<OrientationWatch*>(data);
    gst_object_unref(w->sinkPad);
    delete w;
  });
  gst_object_unref(inside);
  return bin;
}

}  // namespace lv
