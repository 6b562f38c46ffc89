// The layers of a composition item laid out inside one zone, each layer with a zone loop of
// its own ("<zone>.<layer>"), on the coordinate base of the composition's canvas, its linked
// campaign's resolution or the layers' extent.
#pragma once

#include "views/campaign_view/video_playlist_widget_state.hpp"

namespace lv::campaign_view {

// The element of a composition whose layers are resolved (its nested zones are not empty).
// Compositions inside its layers link only to `linkable`.
GtkWidget* buildNestedZones(const VideoPlaylistWidgetState& parent, const MediaItemPtr& composition,
                            const CampaignList& linkable);
// Takes a new composition into an element built by buildNestedZones; layers keep their loops.
void updateNestedZones(GtkWidget* element, const VideoPlaylistWidgetState& parent, const MediaItemPtr& composition,
                       const CampaignList& linkable);

}  // namespace lv::campaign_view
