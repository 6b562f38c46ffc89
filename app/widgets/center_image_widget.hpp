// A status image: an asset of the application drawn in a 90 x 90 box.
#pragma once

#include <string>

#include "widgets/fitted_image.hpp"

namespace lv {

class CustomImageWidget : public FittedImage {
 public:
  // assetPath names the asset inside the application, for example "assets/images/Wifi.png".
  explicit CustomImageWidget(const std::string& assetPath);
};

}  // namespace lv
