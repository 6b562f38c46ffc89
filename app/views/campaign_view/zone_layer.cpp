#include "views/campaign_view/zone_layer.hpp"

#include <algorithm>

namespace lv::campaign_view {

ZoneLayer::ZoneLayer(GtkWidget* box, std::shared_ptr<const ZoneEnvironment> env) : box_(box), env_(std::move(env)) {}

ZoneLayer::~ZoneLayer() {
  for (auto& [id, zone] : zones_)
    if (zone->widget()) g_signal_handlers_disconnect_by_data(zone->widget(), this);
}

ZoneView* ZoneLayer::find(const std::string& identity) const {
  for (const auto& [id, zone] : zones_)
    if (id == identity) return zone;
  return nullptr;
}

void ZoneLayer::onZoneDestroyed(GtkWidget* widget, gpointer p) {
  auto* self = static_cast<ZoneLayer*>(p);
  auto& zones = self->zones_;
  zones.erase(std::remove_if(zones.begin(), zones.end(),
                             [widget](const auto& z) { return z.second->widget() == widget || !z.second->widget(); }),
              zones.end());
}

void ZoneLayer::place(std::vector<ZoneSlot> slots) {
  std::vector<std::pair<std::string, ZoneView*>> next;
  for (auto& slot : slots) {
    const std::string identity = slot.widget.identity;
    auto it = std::find_if(zones_.begin(), zones_.end(), [&](const auto& z) { return z.first == identity; });
    bool taken = std::any_of(next.begin(), next.end(), [&](const auto& z) { return z.first == identity; });
    ZoneView* zone = nullptr;
    if (it != zones_.end() && !taken) {
      zone = it->second;
      placementBoxMove(box_, zone->widget(), slot.rect);
      zone->update(std::move(slot.widget));
    } else {
      zone = new ZoneView(std::move(slot.widget), env_);
      g_signal_connect(zone->widget(), "destroy", G_CALLBACK(&ZoneLayer::onZoneDestroyed), this);
      placementBoxPut(box_, zone->widget(), slot.rect);
      gtk_widget_show_all(zone->widget());
    }
    next.emplace_back(identity, zone);
  }
  // Zones no longer placed go away with their loops.
  std::vector<ZoneView*> gone;
  for (auto& [id, zone] : zones_)
    if (std::none_of(next.begin(), next.end(), [zone = zone](const auto& z) { return z.second == zone; }))
      gone.push_back(zone);
  zones_ = next;
  for (ZoneView* zone : gone) {
    g_signal_handlers_disconnect_by_data(zone->widget(), this);
    gtk_widget_destroy(zone->widget());
  }
  for (auto& [id, zone] : zones_) placementBoxRaise(box_, zone->widget());
}

}  // namespace lv::campaign_view
