#include "views/campaign_view/apng_animation.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/pixbuf_loading.hpp"
#include "views/campaign_view/picture_decoding.hpp"

namespace lv::campaign_view {

namespace {

constexpr std::string_view kApngSignature("\x89PNG\r\n\x1a\n", 8);

uint32_t apngBigEndian32(std::string_view bytes, size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
uint16_t apngBigEndian16(std::string_view bytes, size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return uint16_t(b[0] << 8 | b[1]);
}
void appendApngBigEndian32(std::string& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

// The check sum of a PNG chunk (CRC-32 of its type and data).
uint32_t apngChunkCrc(std::string_view type, std::string_view data) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xffffffffu;
  for (std::string_view part : {type, data})
    for (unsigned char byte : part) c = table[(c ^ byte) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void appendApngChunk(std::string& out, std::string_view type, std::string_view data) {
  appendApngBigEndian32(out, uint32_t(data.size()));
  out.append(type);
  out.append(data);
  appendApngBigEndian32(out, apngChunkCrc(type, data));
}

struct ApngChunk {
  std::string_view type;
  std::string_view data;
};

// Walks the chunks after the signature; stops at the end, at a chunk cut off, or when visit
// says so (false).
template <typename Visit>
void eachApngChunk(std::string_view png, Visit visit) {
  for (size_t at = kApngSignature.size(); at + 12 <= png.size();) {
    const uint32_t length = apngBigEndian32(png, at);
    if (length > png.size() - at - 12) return;
    if (!visit(ApngChunk{png.substr(at + 4, 4), png.substr(at + 8, length)})) return;
    at += 12 + size_t(length);
  }
}

// A part of the file, by its place in it.
struct ApngPiece {
  size_t at = 0, length = 0;
};

// What a frame's control chunk says: where the frame lies on the canvas, how long it stays, how
// it goes onto the canvas and what is left of it before the next frame.
enum class ApngDisposal { none, background, previous };
struct ApngFrame {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  int delayMs = 0;
  ApngDisposal disposal = ApngDisposal::none;
  bool blends = false;  // laid over the canvas rather than replacing its area
  std::vector<ApngPiece> data;  // the compressed picture, in pieces of the file
};

class ApngAnimation : public PictureAnimation {
 public:
  ApngAnimation(std::string bytes, uint32_t width, uint32_t height, uint32_t plays, std::string header,
                std::vector<ApngPiece> shared, std::vector<ApngFrame> frames)
      : bytes_(std::move(bytes)),
        header_(std::move(header)),
        shared_(std::move(shared)),
        frames_(std::move(frames)),
        plays_(plays),
        canvas_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height))) {
    startPlay();
    due_ = g_get_monotonic_time() + gint64(std::max(frames_[0].delayMs, kShortestDelayMs)) * 1000;
  }
  ~ApngAnimation() override {
    cairo_surface_destroy(canvas_);
    if (kept_) cairo_surface_destroy(kept_);
  }
  ApngAnimation(const ApngAnimation&) = delete;
  ApngAnimation& operator=(const ApngAnimation&) = delete;

  cairo_surface_t* currentFrame(PictureFit fit, int areaWidth, int areaHeight, GError** error) const override {
    if (cairo_surface_status(canvas_) != CAIRO_STATUS_SUCCESS) {
      g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                          cairo_status_to_string(cairo_surface_status(canvas_)));
      return nullptr;
    }
    return imageSurfaceForArea(canvas_, fit, areaWidth, areaHeight, error);
  }

  bool advance() override {
    if (finished_) return false;
    const gint64 now = g_get_monotonic_time();
    // A view that was not drawn for a while does not replay what it missed frame by frame.
    if (now - due_ > kLongestCatchUpUs) due_ = now;
    bool moved = false;
    while (!finished_ && now >= due_) {
      if (current_ + 1 < frames_.size()) {
        showFrame(current_ + 1);
      } else if (plays_ == 0 || ++played_ < plays_) {
        startPlay();
      } else {
        finished_ = true;
        break;
      }
      moved = true;
      due_ += gint64(std::max(frames_[current_].delayMs, kShortestDelayMs)) * 1000;
    }
    return moved;
  }

  int delayMs() const override {
    if (finished_) return -1;
    const gint64 left = due_ - g_get_monotonic_time();
    return left > 0 ? int((left + 999) / 1000) : 0;
  }

 private:
  static constexpr gint64 kLongestCatchUpUs = 1'000'000;
  static constexpr int kShortestDelayMs = 10;

  // Each play starts on a clear canvas.
  void startPlay() {
    cairo_t* c = cairo_create(canvas_);
    cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
    cairo_paint(c);
    cairo_destroy(c);
    current_ = 0;
    leftOver_ = ApngDisposal::none;
    paintFrame(0);
  }

  void showFrame(size_t index) {
    disposeOf(frames_[current_]);
    current_ = index;
    paintFrame(index);
  }

  // What the frame shown last leaves before the next one is laid on.
  void disposeOf(const ApngFrame& f) {
    if (leftOver_ == ApngDisposal::none) return;
    cairo_t* c = cairo_create(canvas_);
    cairo_rectangle(c, f.x, f.y, f.width, f.height);
    cairo_clip(c);
    if (leftOver_ == ApngDisposal::previous && kept_) {
      cairo_set_source_surface(c, kept_, 0, 0);
      cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    } else {
      cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
    }
    cairo_paint(c);
    cairo_destroy(c);
  }

  void paintFrame(size_t index) {
    const ApngFrame& f = frames_[index];
    // The first frame has nothing before it to go back to: its area is cleared instead.
    leftOver_ = index == 0 && f.disposal == ApngDisposal::previous ? ApngDisposal::background : f.disposal;
    if (leftOver_ == ApngDisposal::previous) keepCanvas();
    cairo_surface_t* picture = decodeFrame(f);
    if (!picture) return;  // a frame that does not decode leaves the canvas as it is
    cairo_t* c = cairo_create(canvas_);
    cairo_rectangle(c, f.x, f.y, f.width, f.height);
    cairo_clip(c);
    cairo_set_source_surface(c, picture, f.x, f.y);
    cairo_set_operator(c, f.blends ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_destroy(picture);
  }

  void keepCanvas() {
    if (!kept_)
      kept_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(canvas_),
                                         cairo_image_surface_get_height(canvas_));
    cairo_t* c = cairo_create(kept_);
    cairo_set_source_surface(c, canvas_, 0, 0);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
  }

  // The frame as a PNG of its own (the file's header at the frame's size, the chunks that hold
  // for every frame, the frame's data), decoded by the PNG decoder.
  cairo_surface_t* decodeFrame(const ApngFrame& f) const {
    std::string png(kApngSignature);
    std::string header;
    appendApngBigEndian32(header, f.width);
    appendApngBigEndian32(header, f.height);
    header.append(header_, 8);
    appendApngChunk(png, "IHDR", header);
    for (const ApngPiece& chunk : shared_) png.append(bytes_, chunk.at, chunk.length);
    size_t length = 0;
    for (const ApngPiece& piece : f.data) length += piece.length;
    std::string data;
    data.reserve(length);
    for (const ApngPiece& piece : f.data) data.append(bytes_, piece.at, piece.length);
    appendApngChunk(png, "IDAT", data);
    appendApngChunk(png, "IEND", "");
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    bool ok = writeToPixbufLoader(loader, png, nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    cairo_surface_t* picture = pixbuf ? imageSurfaceOfPixbuf(pixbuf) : nullptr;
    g_object_unref(loader);
    return picture;
  }

  std::string bytes_;                   // the file: the frames' data lies in it
  std::string header_;                  // the file's header data (its size, then the rest)
  std::vector<ApngPiece> shared_;  // whole chunks that hold for every frame (palette, colour space)
  std::vector<ApngFrame> frames_;
  uint32_t plays_;  // 0: for ever
  uint32_t played_ = 0;
  cairo_surface_t* canvas_;
  cairo_surface_t* kept_ = nullptr;  // the canvas before a frame that gives it back afterwards
  size_t current_ = 0;
  ApngDisposal leftOver_ = ApngDisposal::none;
  gint64 due_ = 0;  // when the next frame is due (monotonic microseconds)
  bool finished_ = false;
};

bool apngFrameFitsCanvas(const ApngFrame& f, uint32_t width, uint32_t height) {
  return f.width > 0 && f.height > 0 && f.x <= width && f.y <= height && f.width <= width - f.x &&
         f.height <= height - f.y;
}

}  // namespace

bool pngMayAnimate(const std::string& head) {
  bool mayAnimate = true;  // the head ends before the picture data: the whole file tells
  eachApngChunk(head, [&](const ApngChunk& chunk) {
    if (chunk.type == "acTL") return false;
    if (chunk.type == "IDAT") {
      mayAnimate = false;
      return false;
    }
    return true;
  });
  return mayAnimate;
}

bool pngFileMayAnimate(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bool animated = false;
  // Only the chunks' headers are read: the others are stepped over.
  constexpr int kMostChunksLookedAt = 1000;
  char header[8];
  if (std::fseek(file, long(kApngSignature.size()), SEEK_SET) == 0) {
    for (int i = 0; i < kMostChunksLookedAt && std::fread(header, 1, sizeof header, file) == sizeof header; ++i) {
      const std::string_view chunk(header, sizeof header);
      const std::string_view type = chunk.substr(4);
      if (type == "acTL") animated = true;
      if (type == "acTL" || type == "IDAT" || type == "IEND") break;
      if (std::fseek(file, long(apngBigEndian32(chunk, 0)) + 4, SEEK_CUR) != 0) break;
    }
  }
  std::fclose(file);
  return animated;
}

std::unique_ptr<PictureAnimation> apngAnimationOf(std::string bytes) {
  if (bytes.compare(0, kApngSignature.size(), kApngSignature) != 0) return nullptr;
  const std::string_view png(bytes);
  auto pieceOf = [&](std::string_view part) { return ApngPiece{size_t(part.data() - png.data()), part.size()}; };
  uint32_t width = 0, height = 0, plays = 0;
  bool animated = false, pictureDataSeen = false, pictureIsFrame = false, valid = true;
  std::string header;
  std::vector<ApngPiece> shared;
  std::vector<ApngFrame> frames;
  bool frameOpen = false;  // the last control chunk's frame takes the data chunks that follow
  eachApngChunk(png, [&](const ApngChunk& chunk) {
    const std::string_view type = chunk.type, data = chunk.data;
    if (type == "IHDR") {
      if (data.size() != 13) return valid = false;
      width = apngBigEndian32(data, 0);
      height = apngBigEndian32(data, 4);
      header = std::string(data);
    } else if (type == "acTL") {
      if (data.size() != 8 || pictureDataSeen) return valid = false;
      animated = true;
      plays = apngBigEndian32(data, 4);
    } else if (type == "fcTL") {
      if (data.size() != 26) return valid = false;
      ApngFrame f;
      f.width = apngBigEndian32(data, 4);
      f.height = apngBigEndian32(data, 8);
      f.x = apngBigEndian32(data, 12);
      f.y = apngBigEndian32(data, 16);
      const uint16_t numerator = apngBigEndian16(data, 20), denominator = apngBigEndian16(data, 22);
      f.delayMs = int(uint32_t(numerator) * 1000 / (denominator == 0 ? 100 : denominator));
      const unsigned char dispose = static_cast<unsigned char>(data[24]), blend = static_cast<unsigned char>(data[25]);
      if (dispose > 2 || blend > 1 || !apngFrameFitsCanvas(f, width, height)) return valid = false;
      f.disposal = dispose == 1 ? ApngDisposal::background : dispose == 2 ? ApngDisposal::previous : ApngDisposal::none;
      f.blends = blend == 1;
      frames.push_back(std::move(f));
      frameOpen = true;
    } else if (type == "IDAT") {
      // The picture every reader sees is the first frame only when a control chunk came before it.
      if (!pictureDataSeen) pictureIsFrame = frameOpen && frames.size() == 1;
      pictureDataSeen = true;
      if (pictureIsFrame) frames.back().data.push_back(pieceOf(data));
    } else if (type == "fdAT") {
      if (data.size() < 4 || !frameOpen) return valid = false;
      frames.back().data.push_back(pieceOf(data.substr(4)));
    } else if (type == "IEND") {
      return false;
    } else if (!pictureDataSeen && (type == "PLTE" || type == "tRNS" || type == "gAMA" || type == "cHRM" ||
                                    type == "sRGB" || type == "iCCP" || type == "sBIT")) {
      // The whole chunk, as it stands in the file (length, type, data and check sum).
      const ApngPiece inside = pieceOf(data);
      shared.push_back(ApngPiece{inside.at - 8, inside.length + 12});
    }
    return true;
  });
  // The canvas is kept whole at the file's size (twice, for frames that give their area back):
  // a larger one is shown as a still picture, which is decoded at the size it is shown at.
  constexpr uint64_t kLargestCanvasPixels = 4096ull * 4096ull;
  if (!valid || !animated || width == 0 || height == 0 || uint64_t(width) * height > kLargestCanvasPixels)
    return nullptr;
  std::erase_if(frames, [](const ApngFrame& f) { return f.data.empty(); });
  if (frames.size() < 2) return nullptr;
  return std::make_unique<ApngAnimation>(std::move(bytes), width, height, plays, std::move(header), std::move(shared),
                                         std::move(frames));
}

}  // namespace lv::campaign_view
