// Bytes handed to a picture loader in pieces. Some loaders keep what they have not read yet in
// one buffer and move the rest forward each time they take a piece of it (the GIF loader does),
// so one large write costs time quadratic in its size: a 20 MB GIF took a minute of a core.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace lv {

// Writes the bytes to the loader; false with the error set when the loader refuses them.
bool writeToPixbufLoader(GdkPixbufLoader* loader, const std::string& bytes, GError** error);

}  // namespace lv
