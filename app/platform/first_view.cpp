#include "platform/first_view.hpp"

#include <gdk/gdk.h>

namespace lv {

namespace {
std::function<std::optional<ViewSize>()>& sourceSlot() {
  static std::function<std::optional<ViewSize>()> source;
  return source;
}

std::optional<ViewSize> firstMonitorSize() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return ViewSize{static_cast<double>(area.width), static_cast<double>(area.height)};
}
}  // namespace

std::optional<ViewSize> firstViewSize() {
  auto& source = sourceSlot();
  return source ? source() : firstMonitorSize();
}

void setFirstViewSizeSource(std::function<std::optional<ViewSize>()> source) { sourceSlot() = std::move(source); }

}  // namespace lv
