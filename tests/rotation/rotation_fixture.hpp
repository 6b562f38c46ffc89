// A player model's rotation fields with recording transport hooks, on a virtual clock in a
// fixed time zone (Central Europe) with a temporary HOME for the debug log.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/time_format.hpp"
#include "models/compaign_model.hpp"
#include "models/play_list_model.hpp"
#include "rules/tz_guard.hpp"
#include "support/temp_home.hpp"
#include "utils/debug_log.hpp"
#include "view_models/campaign_rotation.hpp"
#include "view_models/playlist_rotation.hpp"
#include "view_models/restriction_evaluation.hpp"

namespace lvtest {

struct Sent {
  std::string topic;
  lv::json payload;
  std::string raw;
};

// Everything the debug log holds so far.
inline std::string debugLogText() {
  waitFor(lv::debugLog("test", "sync"));
  std::ifstream f(lv::debugLogPath());
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline lv::CampaignResponsePtr campaignList(const std::vector<lv::ordered_json>& campaigns) {
  lv::ordered_json message = {{"action", "publish_campaign"}, {"data", {{"playerCampaigns", campaigns}}}};
  return lv::CampaignResponse::fromJson(message);
}

// A campaign with one zone; schedule null means the campaign has no "campaign_schedule".
inline lv::ordered_json campaignJson(const std::string& id, const lv::ordered_json& schedule,
                                     const std::string& duration = "20") {
  lv::ordered_json c = {{"campaign_id", id},
                        {"campaign_name", "Campaign " + id},
                        {"playback_type", "campaign"},
                        {"campaign_settings", {{"duration", duration}}},
                        {"zones", lv::ordered_json::array({{{"id", 1}}})}};
  if (!schedule.is_null()) c["campaign_schedule"] = schedule;
  return c;
}
inline lv::ordered_json alwaysPlay() { return {{"always_play", true}}; }

class RotationTest : public ::testing::Test {
 protected:
  TzGuard tz{kBerlinRule};
  TempHome home;
  VirtualTime time;

  // The model's fields.
  lv::CampaignResponsePtr campaigns;
  int campaignIndex = 0;
  lv::TimerPtr campaignTimer;
  std::shared_ptr<lv::PlayListModel> playlist;
  int playlistIndex = 0;
  lv::TimerPtr playlistTimer;
  lv::MqttState state = lv::MqttState::campaignScreen;
  lv::OnDemandState onDemand;
  std::optional<std::string> lastPlayingAnnouncement;
  std::optional<lv::ordered_json> lastNowPlaying;
  std::string playerCode = "PLAYER1";
  std::vector<std::string> tags;
  std::vector<std::string> names;
  std::optional<std::string> location;

  // The transport, as recorded.
  bool connected = true;
  bool kioskShowing = false;
  int notifications = 0;
  std::vector<Sent> published;   // QoS 0, not retained
  std::vector<Sent> unbatched;

  lv::RotationContext context{
      campaigns,
      campaignIndex,
      campaignTimer,
      playlist,
      playlistIndex,
      playlistTimer,
      state,
      onDemand,
      lastPlayingAnnouncement,
      lastNowPlaying,
      playerCode,
      [this](const lv::RestrictionList& r) {
        lv::RestrictionFacts facts{tags, names, location, std::nullopt, std::nullopt, nullptr};
        return lv::evaluateRestrictions(r, facts, lv::Clock::instance().now());
      },
      [this] { ++notifications; },
      [this] { rotation.step(); },
      [this] { playlists.step(); },
      [this] { playlists.startTimer(); },
      [this] { return connected; },
      [this](const std::string& topic, const std::string& payload) {
        published.push_back({topic, lv::json::parse(payload), payload});
      },
      [this](const std::string& topic, const std::string& payload) {
        unbatched.push_back({topic, lv::json::parse(payload), payload});
      },
      [this] { return kioskShowing; },
  };
  lv::CampaignRotation rotation{context};
  lv::PlaylistRotation playlists{context};

  void setLocal(int year, int month, int day, int hour, int minute, int second = 0) {
    time.clock().setWall(lv::localTime(year, month, day, hour, minute, second));
  }
  void advanceSeconds(int s) { time.advance(lv::Millis(s * 1000LL)); }

  // The now_playing reports sent so far.
  std::vector<lv::json> nowPlaying() const {
    std::vector<lv::json> out;
    for (const auto& s : published)
      if (s.payload.value("action", "") == "now_playing") out.push_back(s.payload);
    return out;
  }
  // "<key>/<reason>/<duration_s>" of each now_playing report.
  std::vector<std::string> reportTrail() const {
    std::vector<std::string> out;
    for (const auto& r : nowPlaying()) {
      const auto& d = r["data"];
      out.push_back(d["key"].dump() + "/" + d["reason"].get<std::string>() + "/" + d["duration_s"].dump());
    }
    return out;
  }
  std::vector<std::string> announcements() const {
    std::vector<std::string> out;
    for (const auto& s : unbatched) out.push_back(s.payload["log"].get<std::string>());
    return out;
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& s : published)
      if (s.payload.value("type", "") == "warning") out.push_back(s.payload["log"].get<std::string>());
    return out;
  }
};

}  // namespace lvtest
