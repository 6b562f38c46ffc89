// Outermost screen layer: a black base, the off-hours view over everything while the working
// schedule is inactive and enforced (the layers below stay alive, unseen), a short-lived
// touch-feedback dot, and the hand-over of every pointer-down to the trigger engine without
// keeping it from the layers below.
#pragma once

#include <optional>
#include <utility>

#include "core/clock.hpp"
#include "core/notifier.hpp"
#include "widgets/layer.hpp"

namespace lv {

class LinuxConfiguration;
class LinuxInteractivity;

class LinuxConfiguredSurface : public Layer {
 public:
  LinuxConfiguredSurface(GtkWidget* child, bool enforceOffHours);
  LinuxConfiguredSurface(GtkWidget* child, bool enforceOffHours, LinuxConfiguration& settings,
                         LinuxInteractivity& engine);
  ~LinuxConfiguredSurface() override;

  // The root screen sets it true exactly in the states that show signage or no content.
  void setEnforceOffHours(bool on);
  bool enforceOffHours() const { return enforceOffHours_; }
  bool offHoursShown() const { return offHours_ != nullptr; }
  const std::optional<std::pair<double, double>>& touchPoint() const { return touchPoint_; }

 private:
  void build();
  void pointerDown(double x, double y);
  void showDot();
  static void onPressed(GtkGestureMultiPress*, gint, gdouble x, gdouble y, gpointer self);
  static gboolean drawDot(GtkWidget*, cairo_t* cr, gpointer self);

  LinuxConfiguration& settings_;
  LinuxInteractivity& engine_;
  GtkWidget* child_;
  bool enforceOffHours_;
  GtkWidget* offHours_ = nullptr;
  GtkWidget* dot_ = nullptr;
  GtkGesture* press_ = nullptr;
  std::optional<std::pair<double, double>> touchPoint_;
  TimerPtr touchTimer_;
  ListenerHandle listener_;
};

}  // namespace lv
