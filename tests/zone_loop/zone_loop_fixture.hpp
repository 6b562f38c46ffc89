// A zone loop under a virtual clock with recording hooks: restriction tests fail for the
// restriction values listed in `blocked`; plays, advertising reports, boundaries and redraws
// are recorded in order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "support/temp_home.hpp"
#include "views/campaign_view/video_playlist_widget_state.hpp"

namespace zltest {

using lv::MediaItemList;
using lv::MediaItemPtr;
using lv::Millis;
using lv::ordered_json;
using lv::WallTime;
using namespace lv::campaign_view;
using namespace std::chrono_literals;

// An item with id and item_id `id`; `extra` is merged into its JSON object.
MediaItemPtr item(const std::string& id, const ordered_json& extra = ordered_json::object());
// An item whose schedule holds one restriction of type "gate" with the value `id`.
MediaItemPtr gatedItem(const std::string& id, const ordered_json& extra = ordered_json::object());
// An advertising slot with a slot timeline id and a creative.
MediaItemPtr adItem(const std::string& id, const std::string& creative, long long duration = 10);

struct PlayRecord {
  std::string contentId;
  long long startMs;  // since the fixture's start
  long long endMs;
};
struct AdRecord {
  std::string itemId;  // the request's ad_campaign_item_id (the item id without one in the settings)
  std::string status;
  std::string error;
};

class ZoneLoopTest : public ::testing::Test {
 protected:
  ZoneLoopTest();
  ~ZoneLoopTest() override;

  // Creates and starts a loop over the items (campaign "c1", zone "3").
  VideoPlaylistWidgetState& start(MediaItemList items, std::optional<lv::CampaignSchedule> schedule = std::nullopt,
                                  std::string campaignId = "c1");
  VideoPlaylistWidget widgetFor(MediaItemList items, std::optional<lv::CampaignSchedule> schedule = std::nullopt,
                                std::string campaignId = "c1") const;
  void advance(Millis d) { time.advance(d); }
  long long sinceStartMs();
  std::vector<std::string> takeEvents();

  lvtest::VirtualTime time;
  WallTime t0;
  std::shared_ptr<ZoneEnvironment> env = std::make_shared<ZoneEnvironment>();
  std::set<std::string> blocked;   // restriction values that fail
  std::vector<std::string> gateLog;  // restriction values in the order they were tested
  std::vector<PlayRecord> plays;
  std::vector<AdRecord> adReports;
  std::vector<lv::PopPlay> popPlays;             // as handed to proof of play
  std::vector<lv::AdProofOfPlayRequest> adRequests;  // as handed to advertising proof of play
  bool kioskShowing = false;
  // What the element on screen says of its media at every redraw, as a zone's drawing side
  // tells it; none: nobody draws the loop.
  std::optional<bool> elementSays;
  std::vector<std::string> events;  // "boundary", "play <id>", "ad <status>", "redraw <index> <opacity>"
  std::unique_ptr<VideoPlaylistWidgetState> loop;
};

}  // namespace zltest
