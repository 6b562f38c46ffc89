// The application's image assets ship in "assets/" beside the executable.
#pragma once

#include <string>

namespace lv {

// The file of an asset named by its path inside the application ("assets/images/Wifi.png").
std::string assetPath(const std::string& name);

}  // namespace lv
