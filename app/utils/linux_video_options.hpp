// The video backend's options from the environment.
#pragma once

#include <map>
#include <string>

#include "core/json.hpp"

namespace lv {

// {"platforms": ["linux"]}, plus "maxWidth", "maxHeight" and "fitMaxSize": true when both
// LUMENVIA_VIDEO_MAX_WIDTH and LUMENVIA_VIDEO_MAX_HEIGHT are decimal integers from 64 to 8192.
json linuxVideoOptions(const std::map<std::string, std::string>& environment);

// The process environment as a map.
std::map<std::string, std::string> processEnvironment();

}  // namespace lv
