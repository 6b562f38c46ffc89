// Image compression: decode, fit into a box, JPEG at a quality.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/image_compression.hpp"
#include "support/temp_home.hpp"

namespace {

// A PNG (or other format) of the given size: noisy left half, solid right half.
std::string encodedImage(int width, int height, bool alpha, const char* format = "png") {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  int n = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  guint32 seed = 7;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * n;
      seed = seed * 1103515245u + 12345u;
      bool noisy = x < width / 2;
      p[0] = noisy ? guchar(seed >> 16) : 0;
      p[1] = noisy ? guchar(seed >> 8) : 0;
      p[2] = noisy ? guchar(seed >> 24) : 255;
      if (alpha) p[3] = noisy ? 255 : 0;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr);
  g_object_unref(pixbuf);
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

GdkPixbuf* decode(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* out = gdk_pixbuf_loader_get_pixbuf(loader);
  if (out) g_object_ref(out);
  g_object_unref(loader);
  return out;
}

}  // namespace

TEST(ImageCompression, FitsTheBoxKeepingTheShapeAndNeverEnlarges) {
  std::string png = encodedImage(400, 200, false);
  struct Case {
    int maxWidth, maxHeight, width, height;
  };
  for (const Case& c : {Case{100, 0, 100, 50}, Case{0, 50, 100, 50}, Case{300, 60, 120, 60}, Case{1000, 1000, 400, 200},
                        Case{0, 0, 400, 200}}) {
    SCOPED_TRACE(std::to_string(c.maxWidth) + "x" + std::to_string(c.maxHeight));
    std::string why;
    auto out = lv::compressImageToJpeg(png, {c.maxWidth, c.maxHeight, 80}, &why);
    EXPECT_EQ(why, "");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->width, c.width);
    EXPECT_EQ(out->height, c.height);
    EXPECT_EQ(out->jpeg.substr(0, 3), "\xff\xd8\xff");
    GdkPixbuf* back = decode(out->jpeg);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(back), c.width);
    EXPECT_EQ(gdk_pixbuf_get_height(back), c.height);
    g_object_unref(back);
  }
}

TEST(ImageCompression, QualityDecidesTheSize) {
  std::string png = encodedImage(300, 300, false);
  auto low = lv::compressImageToJpeg(png, {0, 0, 10});
  auto high = lv::compressImageToJpeg(png, {0, 0, 95});
  auto clamped = lv::compressImageToJpeg(png, {0, 0, 250});
  ASSERT_TRUE(low && high && clamped);
  EXPECT_LT(low->jpeg.size() * 2, high->jpeg.size());
  EXPECT_GE(clamped->jpeg.size(), high->jpeg.size());
}

TEST(ImageCompression, TransparencyBecomesWhite) {
  auto out = lv::compressImageToJpeg(encodedImage(64, 64, true), {0, 0, 90});
  ASSERT_TRUE(out.has_value());
  GdkPixbuf* back = decode(out->jpeg);
  ASSERT_NE(back, nullptr);
  const guchar* p = gdk_pixbuf_read_pixels(back) + 32 * gdk_pixbuf_get_rowstride(back) + 56 * 3;
  EXPECT_GT(p[0], 240);
  EXPECT_GT(p[1], 240);
  EXPECT_GT(p[2], 240);
  g_object_unref(back);
}

TEST(ImageCompression, OtherFormatsAndFilesDecodeAndGarbageFails) {
  lvtest::TempHome home;
  std::string jpegIn = encodedImage(80, 40, false, "jpeg");
  auto fromJpeg = lv::compressImageToJpeg(jpegIn, {40, 40, 70});
  ASSERT_TRUE(fromJpeg.has_value());
  EXPECT_EQ(fromJpeg->width, 40);
  EXPECT_EQ(fromJpeg->height, 20);

  std::string path = home.path("shot.png");
  std::ofstream(path, std::ios::binary) << encodedImage(50, 50, false);
  auto fromFile = lv::compressImageFileToJpeg(path, {25, 25, 70});
  ASSERT_TRUE(fromFile.has_value());
  EXPECT_EQ(fromFile->width, 25);

  std::string error;
  EXPECT_FALSE(lv::compressImageToJpeg("not an image at all", {}, &error).has_value());
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(lv::compressImageToJpeg(encodedImage(50, 50, false).substr(0, 60), {}, &error).has_value());
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(lv::compressImageFileToJpeg(home.path("missing.png"), {}, &error).has_value());
  EXPECT_FALSE(error.empty());
}
