#include "widgets/linux_trigger_surface.hpp"

#include <algorithm>

#include "core/json_fields.hpp"
#include "services/linux_interactivity.hpp"
#include "utils/debug_log.hpp"
#include "views/campaign_view/placement_box.hpp"

namespace lv {

using namespace campaign_view;

namespace {
gboolean paintTriggerBlack(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  return FALSE;
}

gboolean absorbTriggerEvent(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

double numberOr(const json& map, const char* key, double fallback) {
  auto it = map.find(key);
  return it != map.end() && it->is_number() ? it->get<double>() : fallback;
}

// An overlay child that fills the layer and lets input through to what lies below it.
void addPassThrough(GtkOverlay* overlay, GtkWidget* widget) {
  gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
  gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(overlay, widget);
  gtk_overlay_set_overlay_pass_through(overlay, widget, TRUE);
}
}  // namespace

LinuxTriggerSurface::LinuxTriggerSurface(GtkWidget* child) : LinuxTriggerSurface(child, LinuxInteractivity::instance()) {}

LinuxTriggerSurface::LinuxTriggerSurface(GtkWidget* child, LinuxInteractivity& engine)
    : Layer(child, "LinuxTriggerSurface"), engine_(engine), child_(child) {
  // A signage item that ends lets a trigger waiting for the boundary in.
  ZoneEnvironment::installed().interactivityBoundary = [] { LinuxInteractivity::instance().boundary(); };
  black_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_name(black_, "trigger-black");
  g_signal_connect(black_, "draw", G_CALLBACK(paintTriggerBlack), nullptr);
  gtk_widget_set_no_show_all(black_, TRUE);
  addPassThrough(overlay(), black_);
  zoneBox_ = placementBoxNew(false);
  gtk_widget_set_name(zoneBox_, "trigger-zones");
  addPassThrough(overlay(), zoneBox_);
  catcherBox_ = placementBoxNew(false);
  gtk_widget_set_name(catcherBox_, "trigger-catchers");
  placementBoxOnResize(catcherBox_, &LinuxTriggerSurface::onResize, this);
  addPassThrough(overlay(), catcherBox_);
  zones_ = std::make_unique<ZoneLayer>(zoneBox_,
                                       std::make_shared<const ZoneEnvironment>(ZoneEnvironment::installed()));
  listener_ = ListenerHandle(engine_, [this] { build(); });
  build();
}

LinuxTriggerSurface::~LinuxTriggerSurface() {
  if (resizeIdle_) g_source_remove(resizeIdle_);
  listener_.reset();
  zones_.reset();
}

std::pair<double, double> LinuxTriggerSurface::canvasOf(const json& item) {
  return {std::clamp(numberOr(item, "resolution_width", 1920), 1.0, 8192.0),
          std::clamp(numberOr(item, "resolution_height", 1080), 1.0, 8192.0)};
}

void LinuxTriggerSurface::build() {
  const TriggerEntryPtr& current = engine_.current();
  const json item = current ? *current->item : json::object();
  const json trigger = current ? current->trigger : json::object();
  const auto [canvasWidth, canvasHeight] = canvasOf(item);
  const bool replaces = current && !engine_.overlay();

  gtk_widget_set_child_visible(child_, !replaces);
  if (replaces)
    gtk_widget_show(black_);
  else
    gtk_widget_hide(black_);

  placementBoxSetBase(zoneBox_, canvasWidth, canvasHeight);
  std::vector<ZoneSlot> slots;
  const std::string id = item.value("id", "");
  const std::string entryKey = std::to_string(reinterpret_cast<uintptr_t>(current.get()));
  size_t index = 0;
  for (const auto& content : memberList(trigger, "content")) {
    if (!content.is_object()) continue;
    for (const auto& zone : memberList(content, "zones")) {
      if (!zone.is_object()) continue;
      VideoPlaylistWidget w;
      w.zoneId = "trigger-" + std::to_string(index);
      for (const auto& media : memberList(zone, "mediaItems")) {
        if (!media.is_object()) continue;
        try {
          if (auto parsed = MediaItem::fromJson(ordered_json(media))) w.mediaItems.push_back(parsed);
        } catch (const std::exception& e) {
          debugLog("LinuxTriggerSurface", std::string("trigger media item skipped: ") + e.what());
        }
      }
      w.campaignId = "trigger:" + id;
      w.identity = id + ":" + std::to_string(index) + ":" + entryKey;
      Placement rect{numberOr(zone, "x", 0), numberOr(zone, "y", 0), numberOr(zone, "width", canvasWidth),
                     numberOr(zone, "height", canvasHeight)};
      slots.push_back(ZoneSlot{std::move(w), rect});
      ++index;
    }
  }
  zones_->place(std::move(slots));
  placeCatchers();
}

void LinuxTriggerSurface::onResize(int width, int height, gpointer p) {
  auto* self = static_cast<LinuxTriggerSurface*>(p);
  if (self->width_ == width && self->height_ == height) return;
  self->width_ = width;
  self->height_ = height;
  // Not while the box is being allocated: the catchers change after it.
  if (!self->resizeIdle_)
    self->resizeIdle_ = g_idle_add(
        [](gpointer q) {
          auto* surface = static_cast<LinuxTriggerSurface*>(q);
          surface->resizeIdle_ = 0;
          surface->placeCatchers();
          return G_SOURCE_REMOVE;
        },
        self);
}

void LinuxTriggerSurface::placeCatchers() {
  for (GtkWidget* catcher : catchers_) gtk_widget_destroy(catcher);
  catchers_.clear();
  if (width_ <= 0 || height_ <= 0) return;
  std::vector<TouchRect> rects;
  try {
    rects = engine_.captureRegions(width_, height_);
  } catch (const std::exception& e) {
    debugLog("LinuxTriggerSurface", std::string("touch regions unreadable: ") + e.what());
  }
  for (const TouchRect& r : rects) {
    GtkWidget* catcher = gtk_event_box_new();
    gtk_widget_set_name(catcher, "trigger-catcher");
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(catcher), FALSE);
    gtk_widget_add_events(catcher, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_TOUCH_MASK);
    for (const char* signal : {"button-press-event", "button-release-event", "touch-event"})
      g_signal_connect(catcher, signal, G_CALLBACK(absorbTriggerEvent), nullptr);
    placementBoxPut(catcherBox_, catcher, Placement{r[0], r[1], r[2], r[3]});
    gtk_widget_show(catcher);
    catchers_.push_back(catcher);
  }
}

}  // namespace lv
