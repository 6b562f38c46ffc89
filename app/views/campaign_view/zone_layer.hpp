// A set of zones placed in a placement box on a coordinate base, each zone keyed by its
// identity: placing the same identity again updates that zone's loop instead of starting a
// new one; zones whose identity is gone are removed (their loops disposed).
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "views/campaign_view/placement_box.hpp"
#include "views/campaign_view/zone_view.hpp"

namespace lv::campaign_view {

struct ZoneSlot {
  VideoPlaylistWidget widget;
  Placement rect;  // in base units
};

class ZoneLayer {
 public:
  ZoneLayer(GtkWidget* box, std::shared_ptr<const ZoneEnvironment> env);
  ZoneLayer(const ZoneLayer&) = delete;
  ZoneLayer& operator=(const ZoneLayer&) = delete;
  ~ZoneLayer();

  // Zones are stacked in list order, a later one over an earlier one.
  void place(std::vector<ZoneSlot> slots);
  ZoneView* find(const std::string& identity) const;
  size_t size() const { return zones_.size(); }

 private:
  static void onZoneDestroyed(GtkWidget* widget, gpointer self);
  GtkWidget* box_;
  std::shared_ptr<const ZoneEnvironment> env_;
  std::vector<std::pair<std::string, ZoneView*>> zones_;  // in stacking order
};

}  // namespace lv::campaign_view
