// The remote screen backend in a real Wayland session: the session is recognised and the
// screen is captured with the system's grim, whose Debian build writes PNG only.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

#include "core/paths.hpp"
#include "services/linux_remote_backend.hpp"
#include "services/linux_screen_capture.hpp"
#include "services/proof_screenshots.hpp"
#include "support/temp_home.hpp"
#include "support/wayland_session.hpp"

namespace {

struct Decoded {
  int width = 0, height = 0;
  std::string format;
};

Decoded decode(const std::string& bytes) {
  Decoded d;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  if (GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
    d.width = gdk_pixbuf_get_width(pixbuf);
    d.height = gdk_pixbuf_get_height(pixbuf);
  }
  if (GdkPixbufFormat* f = gdk_pixbuf_loader_get_format(loader)) {
    gchar* name = gdk_pixbuf_format_get_name(f);
    d.format = name ? name : "";
    g_free(name);
  }
  g_object_unref(loader);
  return d;
}

TEST(RemoteBackendWayland, CapturesTheOutputWithGrimFallingBackToPngOnce) {
  lvtest::TempHome home;
  lvtest::WaylandSession session(1600, 900);
  if (!session.started()) GTEST_SKIP() << "no Wayland compositor: " << session.failure();
  session.exportToProcess();
  lv::LinuxRemoteBackend backend;
  ASSERT_EQ(backend.displayKind, lv::LinuxDisplaySession::wayland);
  const std::string path = home.path("frame.jpg");

  testing::internal::CaptureStdout();
  auto first = lvtest::runTask(backend.capture(path));
  auto second = lvtest::runTask(backend.capture(path));
  std::string printed = testing::internal::GetCapturedStdout();

  ASSERT_TRUE(first.has_value()) << printed;
  ASSERT_TRUE(second.has_value()) << printed;
  Decoded shot = decode(*first);
  EXPECT_EQ(shot.format, "png");
  EXPECT_EQ(shot.width, 1600);
  EXPECT_EQ(shot.height, 900);
  EXPECT_EQ(decode(*second).format, "png");
  EXPECT_TRUE(backend.pngMode());
  const std::string message = "MQTT_LOGS:: grim has no JPEG support; capturing PNG instead";
  size_t at = printed.find(message);
  EXPECT_NE(at, std::string::npos) << printed;
  EXPECT_EQ(printed.find(message, at + 1), std::string::npos) << "PNG message printed twice";
}

TEST(RemoteBackendWayland, ProofScreenshotCaptureUsesTheSessionAndShrinksToJpeg) {
  lvtest::TempHome home;
  lvtest::WaylandSession session(1920, 1080);
  if (!session.started()) GTEST_SKIP() << "no Wayland compositor: " << session.failure();
  session.exportToProcess();
  lvtest::FakePrograms fakes;
  fakes.add("scrot", "exit 1");  // must not be reached: grim succeeds
  lv::LinuxRemoteBackend backend;
  lv::LinuxRemoteBackend::setInstanceForTests(&backend);

  testing::internal::CaptureStdout();
  auto bytes = lvtest::runTask(lv::captureLinuxScreen());
  std::string printed = testing::internal::GetCapturedStdout();
  lv::LinuxRemoteBackend::setInstanceForTests(nullptr);

  ASSERT_TRUE(bytes.has_value()) << printed;
  EXPECT_TRUE(fakes.calls("scrot").empty());
  Decoded shot = decode(*bytes);
  EXPECT_EQ(shot.format, "png");
  EXPECT_EQ(shot.width, 1920);
  auto shrunk = lv::ProofScreenshots::shrink(*bytes);
  ASSERT_TRUE(shrunk.has_value());
  Decoded small = decode(*shrunk);
  EXPECT_EQ(small.format, "jpeg");
  EXPECT_EQ(small.width, 1280);
  EXPECT_EQ(small.height, 720);
}

}  // namespace
