// Blanks an idle message on the CMS's request: while the setting "hide_no_campaign_messages"
// is on, a plain black area stands in its place and the message is not built at all (so none
// of its texts, taps or keys exist).
#pragma once

#include "services/linux_configuration.hpp"
#include "widgets/rebuilding_view.hpp"
#include "widgets/widget_builder.hpp"

namespace lv {

class ConfiguredEmptyState : public RebuildingView {
 public:
  explicit ConfiguredEmptyState(WidgetBuilder child, LinuxConfiguration& settings = LinuxConfiguration::instance());

 private:
  GtkWidget* build() override;

  WidgetBuilder child_;
  LinuxConfiguration& settings_;
  bool hidden_ = false;
};

}  // namespace lv
