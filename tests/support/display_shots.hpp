// Screenshots of a whole private display (ImageMagick's "import") and what tests read out of
// them, for tests of the real player program, whose windows live in another process.
#pragma once

#include <array>
#include <string>

namespace lvtest {

// Runs a shell command and answers what it wrote to standard output.
std::string runCapture(const std::string& cmd);
// A screenshot of the whole display as <dir>/<name>.png (its path).
std::string screenshot(const std::string& dir, const std::string& name);
// Mean colour of a rectangle of a screenshot as r, g, b (0..255; -1 each when unreadable).
std::array<double, 3> meanColour(const std::string& file, int x, int y, int w, int h);
// Number of differing pixels of two screenshots inside a rectangle.
long differingPixels(const std::string& a, const std::string& b, int x, int y, int w, int h);

}  // namespace lvtest
