// A picture of a whole X display (its root window) written as a JPEG file, through GDK.
#pragma once

#include <string>

namespace lv {

// Captures the root window of the X display named displayName (":0", ":99", ...) and writes it
// to path as JPEG of that quality, replacing the file whole (a link at path is replaced, not
// followed). False with error set on failure.
bool grabX11ScreenToJpeg(const std::string& displayName, const std::string& path, int quality, std::string& error);

}  // namespace lv
