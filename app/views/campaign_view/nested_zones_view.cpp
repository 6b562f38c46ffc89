#include "views/campaign_view/nested_zones_view.hpp"

#include <gtk/gtk.h>

#include <cstdio>

#include "models/compaign_registry.hpp"
#include "platform/content_shown.hpp"
#include "utils/zone_canvas.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/zone_console.hpp"
#include "views/campaign_view/zone_layer.hpp"
#include "views/view.hpp"

namespace lv::campaign_view {

namespace {

constexpr const char* kViewKey = "lv-nested-zones";

std::string oneDecimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The layers of one composition inside one zone.
class NestedZonesView : public View {
 public:
  NestedZonesView(const VideoPlaylistWidgetState& parent, const MediaItemPtr& composition, const CampaignList& linkable)
      : box_(placementBoxNew(false)), layer_(box_, parent.sharedEnv()) {
    adopt(box_);
    g_object_set_data(G_OBJECT(box_), kViewKey, this);
    placementBoxOnResize(box_, &NestedZonesView::onResize, this);
    update(parent, composition, linkable);
  }

  void update(const VideoPlaylistWidgetState& parent, const MediaItemPtr& composition, const CampaignList& linkable) {
    const VideoPlaylistWidget& p = parent.widget();
    const CampaignList& campaigns = p.playerCampaigns;
    layers_ = composition->zones ? *composition->zones : ZoneList{};
    parentZoneId_ = p.zoneId;
    CampaignPtr linked = findLinkedCompositionCampaign(*composition, campaigns);
    std::optional<Resolution> base = ZoneCanvas::resolve(
        composition->canvas, linked ? linked->resolution : std::optional<Resolution>(), layers_);
    const long long needW = ZoneCanvas::neededWidth(layers_);
    const long long needH = ZoneCanvas::neededHeight(layers_);
    // A side of 0 lays the layers out on the zone's own size (scale 1).
    baseWidth_ = base && base->width.value_or(0) > 0 ? *base->width : (needW > 0 ? needW : 0);
    baseHeight_ = base && base->height.value_or(0) > 0 ? *base->height : (needH > 0 ? needH : 0);
    placementBoxSetBase(box_, static_cast<double>(baseWidth_), static_cast<double>(baseHeight_));

    std::vector<ZoneSlot> slots;
    for (const auto& zone : layers_) {
      if (!zone) continue;
      const std::string layerId = std::to_string(zone->id.value_or(0));
      VideoPlaylistWidget w;
      w.zoneId = p.zoneId + "." + layerId;
      if (zone->mediaItems)
        for (const auto& item : *zone->mediaItems)
          if (item) w.mediaItems.push_back(resolveCompositionMediaItem(item, linkable));
      w.campaignId = p.campaignId;
      w.playerCampaigns = campaigns;
      w.linkableCampaigns = linkable;
      w.compositionDepth = p.compositionDepth + 1;
      w.campaignSchedule = p.campaignSchedule;
      w.identity = p.campaignId.value_or("") + "_" + w.zoneId;
      Placement rect{static_cast<double>(zone->x.value_or(0)), static_cast<double>(zone->y.value_or(0)),
                     static_cast<double>(zone->width.value_or(0)), static_cast<double>(zone->height.value_or(0))};
      slots.push_back(ZoneSlot{std::move(w), rect});
    }
    layer_.place(std::move(slots));
    if (width_ > 0) printLayout();
  }

 private:
  static void onResize(int width, int height, gpointer p) {
    auto* self = static_cast<NestedZonesView*>(p);
    self->width_ = width;
    self->height_ = height;
    self->printLayout();
  }

  void printLayout() const {
    const double baseW = baseWidth_ > 0 ? static_cast<double>(baseWidth_) : width_;
    const double baseH = baseHeight_ > 0 ? static_cast<double>(baseHeight_) : height_;
    const double sx = width_ / baseW, sy = height_ / baseH;
    zonePrint("Nested zones in zone " + parentZoneId_ + ":");
    zonePrint("  Parent zone size: " + std::to_string(width_) + "x" + std::to_string(height_));
    zonePrint("  Nested coordinate base: " + oneDecimal(baseW) + "x" + oneDecimal(baseH));
    zonePrint("  Number of nested zones: " + std::to_string(layers_.size()));
    for (const auto& z : layers_) {
      if (!z) continue;
      ScreenRect r = ZoneCanvas::place(*z, sx, sy);
      zonePrint("  Zone " + std::to_string(z->id.value_or(0)) + ": design=(" + std::to_string(z->x.value_or(0)) + ", " +
                std::to_string(z->y.value_or(0)) + ") size=(" + std::to_string(z->width.value_or(0)) + "x" +
                std::to_string(z->height.value_or(0)) + ") -> screen=(" + oneDecimal(r.left) + ", " +
                oneDecimal(r.top) + ") size=(" + oneDecimal(r.width) + "x" + oneDecimal(r.height) + ")");
    }
  }

  GtkWidget* box_;
  ZoneLayer layer_;
  ZoneList layers_;
  std::string parentZoneId_;
  long long baseWidth_ = 0;
  long long baseHeight_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

GtkWidget* buildNestedZones(const VideoPlaylistWidgetState& parent, const MediaItemPtr& composition,
                            const CampaignList& linkable) {
  if (!composition->zones || composition->zones->empty()) {
    const VideoPlaylistWidget& p = parent.widget();
    CampaignPtr linked = findLinkedCompositionCampaign(*composition, p.playerCampaigns);
    const std::string id = composition->id.value_or("");
    zonePrint("[Composition] Zone " + p.zoneId + ": no layers on media \"" + id + "\"; linked campaign=" +
              (linked && linked->campaign_id ? *linked->campaign_id : std::string("none")) +
              ", playerCampaigns=" + std::to_string(p.playerCampaigns.size()));
    return MediaElements::instance().centredText("Composition \"" + id +
                                                 "\"\nNo layers (publish composition campaign in playerCampaigns)");
  }
  GtkWidget* layers = makeView<NestedZonesView>(parent, composition, linkable);
  // The composition shows its layers; each layer tells its own zone what it showed.
  tellContentShown(layers, true);
  return layers;
}

void updateNestedZones(GtkWidget* element, const VideoPlaylistWidgetState& parent, const MediaItemPtr& composition,
                       const CampaignList& linkable) {
  auto* view = static_cast<NestedZonesView*>(g_object_get_data(G_OBJECT(element), kViewKey));
  if (view && composition->zones && !composition->zones->empty()) view->update(parent, composition, linkable);
}

}  // namespace lv::campaign_view
