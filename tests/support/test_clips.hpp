// Video clips made by ffmpeg from its lavfi sources for the tests, once per program, in a
// folder that is removed when the program ends.
#pragma once

#include <string>
#include <vector>

namespace lvtest {

// Runs ffmpeg (quiet, overwriting) with the arguments and then `out` as its output file; true when
// ffmpeg made it.
bool ffmpegMake(const std::string& out, const std::vector<std::string>& arguments);

// A file of that name made once per program by ffmpeg with the arguments (before the output
// file); empty when ffmpeg cannot make it.
const std::string& madeOnce(const std::string& name, const std::vector<std::string>& arguments);

// An MP4 clip (MPEG-4 video, no sound, index at the front so it streams) of `seconds` from an
// ffmpeg lavfi source; empty when ffmpeg cannot make it.
const std::string& clip(const std::string& name, const std::string& source, double seconds, int kbps);

}  // namespace lvtest
