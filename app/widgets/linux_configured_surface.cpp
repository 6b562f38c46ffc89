#include "widgets/linux_configured_surface.hpp"

#include "services/linux_configuration.hpp"
#include "services/linux_interactivity.hpp"
#include "utils/debug_log.hpp"
#include "widgets/linux_off_hours_view.hpp"

namespace lv {

using namespace std::chrono_literals;

namespace {
gboolean paintSurfaceBlack(GtkWidget* widget, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  cairo_fill(cr);
  return FALSE;
}
}  // namespace

LinuxConfiguredSurface::LinuxConfiguredSurface(GtkWidget* child, bool enforceOffHours)
    : LinuxConfiguredSurface(child, enforceOffHours, LinuxConfiguration::instance(), LinuxInteractivity::instance()) {}

LinuxConfiguredSurface::LinuxConfiguredSurface(GtkWidget* child, bool enforceOffHours, LinuxConfiguration& settings,
                                               LinuxInteractivity& engine)
    : Layer(child, "LinuxConfiguredSurface"),
      settings_(settings),
      engine_(engine),
      child_(child),
      enforceOffHours_(enforceOffHours) {
  g_signal_connect(widget(), "draw", G_CALLBACK(paintSurfaceBlack), nullptr);
  // The dot: a window-less box over everything, so it takes no input. Shown only while it has a
  // touch to show: the rest of the time nothing lies over the layers below (a video there paints
  // its frames straight into the window).
  dot_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_name(dot_, "touch-feedback");
  gtk_widget_set_halign(dot_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(dot_, GTK_ALIGN_FILL);
  gtk_widget_set_no_show_all(dot_, TRUE);
  g_signal_connect(dot_, "draw", G_CALLBACK(drawDot), this);
  gtk_overlay_add_overlay(overlay(), dot_);
  gtk_overlay_set_overlay_pass_through(overlay(), dot_, TRUE);
  // Every pointer-down, seen on its way down to the layers below (never claimed).
  press_ = gtk_gesture_multi_press_new(widget());
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press_), GTK_PHASE_CAPTURE);
  gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(press_), FALSE);
  g_signal_connect(press_, "pressed", G_CALLBACK(onPressed), this);
  listener_ = ListenerHandle(settings_, [this] { build(); });
  build();
}

LinuxConfiguredSurface::~LinuxConfiguredSurface() {
  touchTimer_.reset();
  listener_.reset();
  if (press_) g_object_unref(press_);
}

void LinuxConfiguredSurface::setEnforceOffHours(bool on) {
  if (enforceOffHours_ == on) return;
  enforceOffHours_ = on;
  build();
}

void LinuxConfiguredSurface::build() {
  const bool off = enforceOffHours_ && !settings_.scheduleActive;
  gtk_widget_set_child_visible(child_, !off);
  if (off && !offHours_) {
    offHours_ = makeView<LinuxOffHoursView>(settings_);
    gtk_widget_set_halign(offHours_, GTK_ALIGN_FILL);
    gtk_widget_set_valign(offHours_, GTK_ALIGN_FILL);
    gtk_overlay_add_overlay(overlay(), offHours_);
    gtk_overlay_reorder_overlay(overlay(), dot_, -1);
    gtk_widget_show_all(offHours_);
  } else if (!off && offHours_) {
    gtk_widget_destroy(offHours_);
    offHours_ = nullptr;
  }
  gtk_widget_queue_draw(dot_);
}

void LinuxConfiguredSurface::onPressed(GtkGestureMultiPress*, gint, gdouble x, gdouble y, gpointer p) {
  static_cast<LinuxConfiguredSurface*>(p)->pointerDown(x, y);
}

void LinuxConfiguredSurface::pointerDown(double x, double y) {
  const int width = gtk_widget_get_allocated_width(widget());
  const int height = gtk_widget_get_allocated_height(widget());
  // Before the first layout the size is not known (GTK allocates 1 x 1 at most).
  if (gtk_widget_get_realized(widget()) && width > 1 && height > 1) {
    try {
      engine_.touch(x, y, width, height);
    } catch (const std::exception& e) {
      debugLog("LinuxConfiguredSurface", std::string("touch regions unreadable: ") + e.what());
    }
  }
  auto feedback = settings_.values.find("touch_feedback");
  if (feedback == settings_.values.end() || !feedback->is_boolean() || !feedback->get<bool>()) return;
  touchTimer_.reset();
  touchPoint_ = std::make_pair(x, y);
  showDot();
  touchTimer_ = Clock::instance().oneShot(250ms, [this] {
    touchPoint_.reset();
    showDot();
  });
}

void LinuxConfiguredSurface::showDot() {
  gtk_widget_set_visible(dot_, touchPoint_.has_value());
  gtk_widget_queue_draw(dot_);
}

gboolean LinuxConfiguredSurface::drawDot(GtkWidget*, cairo_t* cr, gpointer p) {
  auto* self = static_cast<LinuxConfiguredSurface*>(p);
  if (!self->touchPoint_ || !self->settings_.touchFeedback()) return FALSE;
  cairo_set_source_rgba(cr, 0.13, 0.59, 0.95, 0.5);
  cairo_arc(cr, self->touchPoint_->first, self->touchPoint_->second, 16, 0, 2 * G_PI);
  cairo_fill(cr);
  return FALSE;
}

}  // namespace lv
