#include "services/linux_hardware.hpp"

#include <algorithm>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "utils/text_pattern.hpp"

namespace lv {

namespace {
const TextPattern& placeholderPattern() {
  static const TextPattern pattern(
      "^(|to be filled by o\\.?e\\.?m\\.?|default string|system (product name|manufacturer)|not applicable|none|"
      "unknown|o\\.?e\\.?m\\.?)$",
      true);
  return pattern;
}
}  // namespace

std::string LinuxHardware::_read(const std::string& path) { return readFileText(path).value_or(""); }

std::string LinuxHardware::_clean(const std::string& text) {
  std::string out = text;
  out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
  out = trim(out);
  return placeholderPattern().matches(out) ? std::string() : out;
}

std::pair<std::string, std::string> LinuxHardware::identify(const std::string& deviceTreeModel,
                                                            const std::string& productName,
                                                            const std::string& vendor) {
  std::string model = _clean(deviceTreeModel);
  if (!model.empty()) return {startsWith(model, "Raspberry Pi") ? "Raspberry Pi" : "", model};
  return {_clean(vendor), _clean(productName)};
}

std::pair<std::string, std::string> LinuxHardware::current() {
  const Paths& paths = Paths::get();
  return identify(_read(joinPath(paths.procDir, "device-tree/model")),
                  _read(joinPath(paths.sysDir, "class/dmi/id/product_name")),
                  _read(joinPath(paths.sysDir, "class/dmi/id/sys_vendor")));
}

}  // namespace lv
