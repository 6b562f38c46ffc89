#include "utils/asset_path.hpp"

#include "core/paths.hpp"

namespace lv {

std::string assetPath(const std::string& name) { return joinPath(Paths::get().executableDir, name); }

}  // namespace lv
