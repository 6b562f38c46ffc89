// Screen layer that draws the interactivity trigger on screen over or instead of its child (the
// kiosk layer): each zone of the trigger's content gets a zone media loop, laid out on the
// trigger's resolution (1920 x 1080 unless the item names one). A trigger that replaces signage
// hides the child (which keeps running) behind black. Transparent catchers over the capturing
// touch regions keep their taps from the layers below.
#pragma once

#include <memory>
#include <vector>

#include "core/notifier.hpp"
#include "views/campaign_view/zone_layer.hpp"
#include "widgets/layer.hpp"

namespace lv {

class LinuxInteractivity;

class LinuxTriggerSurface : public Layer {
 public:
  explicit LinuxTriggerSurface(GtkWidget* child);
  LinuxTriggerSurface(GtkWidget* child, LinuxInteractivity& engine);
  ~LinuxTriggerSurface() override;

  // The trigger canvas of an item: its resolution, 1920 x 1080 when absent, each side 1..8192.
  static std::pair<double, double> canvasOf(const json& item);
  const campaign_view::ZoneLayer& zones() const { return *zones_; }

 private:
  void build();
  void placeCatchers();
  static void onResize(int width, int height, gpointer self);

  LinuxInteractivity& engine_;
  GtkWidget* child_;
  GtkWidget* black_;
  GtkWidget* zoneBox_;
  GtkWidget* catcherBox_;
  std::unique_ptr<campaign_view::ZoneLayer> zones_;
  std::vector<GtkWidget*> catchers_;
  ListenerHandle listener_;
  int width_ = 0;
  int height_ = 0;
  guint resizeIdle_ = 0;
};

}  // namespace lv
