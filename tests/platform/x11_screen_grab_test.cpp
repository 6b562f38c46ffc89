// A picture of the whole X display (the program's private 1920x1080 server) written as a JPEG
// file: it replaces the file whole, so a reader of the old file keeps it whole, and a link
// planted at the path is replaced, not followed.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/paths.hpp"
#include "platform/x11_screen_grab.hpp"
#include "support/temp_home.hpp"

namespace {

// The size of the picture in the file; 0 x 0 when it is no picture.
std::pair<int, int> pictureSize(const std::string& path) {
  int width = 0, height = 0;
  return gdk_pixbuf_get_file_info(path.c_str(), &width, &height) ? std::make_pair(width, height)
                                                                 : std::make_pair(0, 0);
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

TEST(X11ScreenGrab, TheFileIsReplacedWholeAndALinkInItsPlaceIsNotFollowed) {
  lvtest::TempHome home;
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display);
  const std::string shot = home.path("shot.jpg");
  const std::string old = "the last picture, whole";
  ASSERT_TRUE(lv::writeFileAtomic(shot, old));
  const int reader = ::open(shot.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  std::string error;
  ASSERT_TRUE(lv::grabX11ScreenToJpeg(display, shot, 60, error)) << error;
  EXPECT_EQ(pictureSize(shot), std::make_pair(1920, 1080));
  EXPECT_TRUE(readAll(reader) == old) << "the file was written over in place";
  ::close(reader);
  EXPECT_FALSE(lv::fileExists(shot + ".tmp"));

  const std::string elsewhere = home.path("elsewhere.txt");
  ASSERT_TRUE(lv::writeFileAtomic(elsewhere, "not a picture"));
  const std::string linked = home.path("linked.jpg");
  ASSERT_EQ(::symlink(elsewhere.c_str(), linked.c_str()), 0);
  ASSERT_TRUE(lv::grabX11ScreenToJpeg(display, linked, 60, error)) << error;
  EXPECT_TRUE(lv::readFileText(elsewhere) == "not a picture") << "the grab wrote where the link pointed";
  EXPECT_EQ(pictureSize(linked), std::make_pair(1920, 1080));
}

}  // namespace
