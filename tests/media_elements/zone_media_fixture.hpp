// Media elements as a campaign's zones show them: a campaign view over the window, zones and
// items in the CMS's JSON form, the video element inside a zone, media files made by ffmpeg.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "media_fixture.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "views/campaign_view/campaign_view.hpp"
#include "views/campaign_view/zone_environment.hpp"
#include "views/campaign_view/video_player_widget.hpp"

namespace mediatest {

inline lv::ordered_json zone(int id, int x, int y, int w, int h, lv::ordered_json item) {
  return {{"id", id}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"mediaItems", lv::ordered_json::array({item})}};
}

// An item shown for 600 s unless its settings say otherwise.
inline lv::ordered_json item(const std::string& id, const std::string& type, const std::string& url,
                             lv::ordered_json settings = lv::ordered_json::object()) {
  if (!settings.contains("duration")) settings["duration"] = 600;
  return {{"id", id}, {"item_id", id}, {"mediaType", type}, {"mediaUrl", url}, {"settings", settings}};
}

// The video element somewhere inside a widget tree.
lv::campaign_view::VideoPlayerWidget* findVideo(GtkWidget* root);

// Share of the pixels of the rectangle that differ between two screenshots.
double differingShare(GdkPixbuf* a, GdkPixbuf* b, int x, int y, int w, int h);

class ZoneMediaTest : public MediaTest {
 protected:
  void SetUp() override;
  // The campaign view of one campaign (canvas = window size), made inside the main loop when
  // `fromLoop` is set (so a meter running meanwhile sees what building it costs).
  lv::CampaignView* showCampaign(lv::ordered_json zones, int width, int height, bool fromLoop = false);
  // A file in the temporary home made by ffmpeg from these arguments; empty when it could not.
  std::string ffmpegFile(const std::string& name, const std::vector<std::string>& arguments);

  // The zones' hooks (proof of play among them); unset: the defaults, which report nothing.
  std::shared_ptr<const lv::campaign_view::ZoneEnvironment> environment_;
  lv::CampaignList list_;
  lv::CampaignView* view_ = nullptr;
  std::function<void()> pending_;
};

}  // namespace mediatest
