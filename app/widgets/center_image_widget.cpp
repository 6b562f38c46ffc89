#include "widgets/center_image_widget.hpp"

#include "utils/asset_path.hpp"

namespace lv {

CustomImageWidget::CustomImageWidget(const std::string& assetPath)
    : FittedImage(loadImageFile(lv::assetPath(assetPath)), FitOptions{90, 90}) {
  gtk_widget_set_name(widget(), assetPath.c_str());
}

}  // namespace lv
