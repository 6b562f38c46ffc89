#include "platform/video_rgb_frames.hpp"

#include <gst/video/video.h>

namespace lv {

namespace {

// The planar RGB format that lays its planes as the YUV 4:4:4 format does (G in Y's place, B in
// U's, R in V's); unknown for other formats.
GstVideoFormat planarRgbFor(GstVideoFormat yuv) {
  switch (yuv) {
    case GST_VIDEO_FORMAT_Y444: return GST_VIDEO_FORMAT_GBR;
    case GST_VIDEO_FORMAT_Y444_10LE: return GST_VIDEO_FORMAT_GBR_10LE;
    case GST_VIDEO_FORMAT_Y444_10BE: return GST_VIDEO_FORMAT_GBR_10BE;
    case GST_VIDEO_FORMAT_Y444_12LE: return GST_VIDEO_FORMAT_GBR_12LE;
    case GST_VIDEO_FORMAT_Y444_12BE: return GST_VIDEO_FORMAT_GBR_12BE;
    default: return GST_VIDEO_FORMAT_UNKNOWN;
  }
}

// Whether the stream's frames are named RGB now (the streaming thread alone reads and writes it).
struct RgbNaming {
  bool active = false;
};

// The frames' own description, when they carry one, says the YUV format: it is named as the caps are.
void nameFrame(GstPadProbeInfo* info) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
  if (!meta || planarRgbFor(meta->format) == GST_VIDEO_FORMAT_UNKNOWN) return;
  buffer = gst_buffer_make_writable(buffer);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  meta = gst_buffer_get_video_meta(buffer);
  meta->format = planarRgbFor(meta->format);
}

// The caps of RGB frames named as RGB; null for other caps.
GstCaps* rgbCapsFor(GstCaps* caps) {
  const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  const gchar* format = s ? gst_structure_get_string(s, "format") : nullptr;
  const gchar* colorimetry = s ? gst_structure_get_string(s, "colorimetry") : nullptr;
  GstVideoColorimetry c;
  if (!format || !colorimetry || !gst_video_colorimetry_from_string(&c, colorimetry) ||
      c.matrix != GST_VIDEO_COLOR_MATRIX_RGB)
    return nullptr;
  const GstVideoFormat rgb = planarRgbFor(gst_video_format_from_string(format));
  if (rgb == GST_VIDEO_FORMAT_UNKNOWN) return nullptr;
  GstCaps* named = gst_caps_copy(caps);
  gst_caps_set_simple(named, "format", G_TYPE_STRING, gst_video_format_to_string(rgb), nullptr);
  return named;
}

GstPadProbeReturn onDecoderOutput(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* naming = static_cast<RgbNaming*>(data);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    if (naming->active) nameFrame(info);
    return GST_PAD_PROBE_OK;
  }
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  GstCaps* named = rgbCapsFor(caps);
  naming->active = named != nullptr;
  if (!named) return GST_PAD_PROBE_OK;
  gst_event_unref(event);
  GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(named);
  gst_caps_unref(named);
  return GST_PAD_PROBE_OK;
}

}  // namespace

void nameRgbFramesOf(GstElement* decoder) {
  GstPad* pad = gst_element_get_static_pad(decoder, "src");
  if (!pad) return;
  gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
                    onDecoderOutput, new RgbNaming, [](gpointer data) { delete static_cast<RgbNaming*>(data); });
  gst_object_unref(pad);
}

}  // namespace lv
