// Who made the device and what it is called, from the device tree (boards) or the firmware's
// DMI tables (PCs); firmware placeholders such as "To Be Filled By O.E.M." count as unknown.
#pragma once

#include <string>
#include <utility>

namespace lv {

class LinuxHardware {
 public:
  // (manufacturer, model) of this device.
  static std::pair<std::string, std::string> current();
  static std::pair<std::string, std::string> identify(const std::string& deviceTreeModel,
                                                      const std::string& productName, const std::string& vendor);
  // Without NUL characters, trimmed; a firmware placeholder becomes the empty text.
  static std::string _clean(const std::string& text);
  // The whole file as text; the empty text when it cannot be read.
  static std::string _read(const std::string& path);
};

}  // namespace lv
