// The player logo as configured by the CMS: nothing when the logo is removed, the custom logo
// file scaled to fit a 160 x 48 box without distortion when one is set, otherwise the fallback.
// The file is decoded again for each newly applied settings revision (its path never changes);
// a file that cannot be decoded shows the fallback.
#pragma once

#include <optional>
#include <string>

#include "services/linux_configuration.hpp"
#include "widgets/rebuilding_view.hpp"
#include "widgets/widget_builder.hpp"

namespace lv {

class ConfiguredPlayerLogo : public RebuildingView {
 public:
  // magnification: how much the screen showing the logo is magnified (the box grows with it);
  // xalign: where a narrower logo sits in its box (0 left, 0.5 centred).
  explicit ConfiguredPlayerLogo(WidgetBuilder fallback, double magnification = 1, float xalign = 0.5f,
                                LinuxConfiguration& settings = LinuxConfiguration::instance());

  static constexpr double boxWidth = 160;
  static constexpr double boxHeight = 48;

 private:
  struct Shown {
    bool removed = false;
    std::optional<std::string> path;
    long long revision = 0;
    int generation = 0;
    bool operator==(const Shown&) const = default;
  };
  Shown current() const;
  GtkWidget* build() override;

  WidgetBuilder fallback_;
  double magnification_;
  float xalign_;
  LinuxConfiguration& settings_;
  Shown shown_;
};

}  // namespace lv
