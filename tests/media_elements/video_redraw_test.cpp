// A zone redrawing its video item under the same identity hands the element the item's new
// values (a republished item with another file reopens the video in place).
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "models/compaign_registry.hpp"
#include "views/campaign_view/zone_drawing.hpp"

namespace mediatest {
namespace {

using namespace lv::campaign_view;

TEST(VideoRedrawTest, TheSameIdentityUpdatesTheElementWithTheNewUrl) {
  lv::setGlobalCompositionCampaigns({});
  MediaElements saved = MediaElements::instance();
  std::vector<std::pair<GtkWidget*, VideoElement>> updates;
  MediaElements::instance().updateVideo = [&](GtkWidget* w, const VideoElement& v) { updates.emplace_back(w, v); };

  auto frameFor = [](const std::string& url) {
    VideoPlaylistWidget w;
    w.zoneId = "3";
    w.campaignId = "trigger:t1";
    w.mediaItems.push_back(lv::MediaItem::fromJson(lv::ordered_json{
        {"id", "v"}, {"mediaType", "video/mp4"}, {"mediaUrl", url}, {"settings", {{"volume", 30}}}}));
    VideoPlaylistWidgetState loop(std::move(w), nullptr);
    return ZoneDrawing(loop).frame();
  };
  ZoneFrame first = frameFor("/m/a.mp4");
  ZoneFrame second = frameFor("/m/b.mp4");
  EXPECT_EQ(first.element.identity, second.element.identity);
  ASSERT_TRUE(second.element.update);
  GtkWidget* onScreen = reinterpret_cast<GtkWidget*>(0x1);
  second.element.update(onScreen);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].first, onScreen);
  EXPECT_EQ(updates[0].second.url, "/m/b.mp4");
  EXPECT_DOUBLE_EQ(updates[0].second.volume, 0.3);
  EXPECT_TRUE(updates[0].second.triggered);
  MediaElements::instance() = saved;
}

}  // namespace
}  // namespace mediatest
