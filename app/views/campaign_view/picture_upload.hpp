// Pictures written into X pixmaps off the main loop. A worker that has decoded a picture hands
// it to one thread of our own, which writes it into a new pixmap over an X connection of its own
// and waits until the server has it; the main loop then draws that pixmap by its id on the
// toolkit's connection and frees it when done. The main loop neither sends the pixels nor stages
// them in cairo's shared-memory pool, whose pages would stay resident after the copy.
// Only on X; elsewhere pictures are copied to the screen on the main loop as before.
#pragma once

#include <cairo.h>

#include <optional>
#include <string>

namespace lv::campaign_view {

// Where an upload goes: the display and the root window of the toolkit's screen. Taken on the
// main loop, used by workers.
struct UploadTarget {
  std::string displayName;
  unsigned long root = 0;
};

// A picture the X server holds in a pixmap of the given size, with alpha or not.
struct ServerPicture {
  unsigned long pixmap = 0;
  int width = 0;
  int height = 0;
  bool alpha = false;
};

// The target for the default screen; none when it is no X screen with the render extension.
// Main thread only.
std::optional<UploadTarget> uploadTargetForScreen();

// Writes the image (ARGB32 or RGB24) into a new pixmap and waits until the server has it.
// None when the upload connection cannot be opened or the server refuses the pixmap (the caller
// copies the image on the main loop then). Any thread but the main loop's.
std::optional<ServerPicture> uploadPicture(const UploadTarget& target, cairo_surface_t* image);

// A pixmap nobody will draw, freed over the upload connection. Any thread.
void discardServerPicture(const ServerPicture& picture);

// A surface that draws the pixmap on the toolkit's connection and frees it when it is destroyed;
// null (the pixmap freed) when the pixmap cannot be wrapped. Main thread only.
cairo_surface_t* surfaceForServerPicture(const ServerPicture& picture);

// Pixmaps written and not yet freed, for the tests that follow a picture through its life.
int serverPicturesAlive();

}  // namespace lv::campaign_view
