#include "zone_loop_fixture.hpp"

namespace zltest {

MediaItemPtr item(const std::string& id, const ordered_json& extra) {
  ordered_json o = {{"id", id}, {"item_id", id}, {"mediaType", "image"}, {"mediaUrl", "/media/" + id + ".png"}};
  for (auto& [k, v] : extra.items()) o[k] = v;
  return lv::MediaItem::fromJson(o);
}

MediaItemPtr gatedItem(const std::string& id, const ordered_json& extra) {
  ordered_json o = extra;
  o["schedule"] = {{"always_play", false},
                   {"restrictions", ordered_json::array({{{"type", "gate"}, {"operator", "is"}, {"values", {id}}}})}};
  return item(id, o);
}

MediaItemPtr adItem(const std::string& id, const std::string& creative, long long duration) {
  ordered_json settings = {{"slot_timeline_id", "slot-" + id}, {"ad_campaign_id", "adc"}, {"duration", duration}};
  if (!creative.empty()) settings["creative_url"] = creative;
  return item(id, {{"mediaType", "ad_slot"}, {"mediaUrl", creative}, {"settings", settings}});
}

ZoneLoopTest::ZoneLoopTest() {
  lv::setGlobalCompositionCampaigns({});
  t0 = time.clock().now();
  env->checkRestrictions = [this](const lv::RestrictionList& list) {
    bool pass = true;
    for (const auto& r : list) {
      std::string v = r.values && !r.values->empty() ? r.values->front() : "";
      gateLog.push_back(v);
      if (blocked.count(v)) pass = false;
    }
    return pass;
  };
  env->isOnDemandNow = [](const std::string&) { return false; };
  env->interactivityBoundary = [this] { events.push_back("boundary"); };
  env->kioskShowing = [this] { return kioskShowing; };
  env->playerCode = [] { return std::string("ZL0001"); };
  env->recordPlay = [this](const lv::PopPlay& p) {
    auto ms = [this](WallTime t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t - t0).count(); };
    plays.push_back({p.contentId, ms(p.startedAt), ms(time.clock().now())});
    popPlays.push_back(p);
    events.push_back("play " + p.contentId);
  };
  env->reportAdProofOfPlay = [this](const lv::AdProofOfPlayRequest& a) {
    adReports.push_back({a.ad_campaign_item_id, a.status, a.error_message.value_or("")});
    adRequests.push_back(a);
    events.push_back("ad " + a.status);
  };
}

ZoneLoopTest::~ZoneLoopTest() {
  loop.reset();
  lv::setGlobalCompositionCampaigns({});
}

VideoPlaylistWidget ZoneLoopTest::widgetFor(MediaItemList items, std::optional<lv::CampaignSchedule> schedule,
                                            std::string campaignId) const {
  std::string identity = campaignId;
  identity += "_3";
  VideoPlaylistWidget w{.zoneId = std::string(1, '3'),
                        .mediaItems = std::move(items),
                        .campaignId = campaignId,
                        .campaignSchedule = std::move(schedule),
                        .identity = identity};
  return w;
}

VideoPlaylistWidgetState& ZoneLoopTest::start(MediaItemList items, std::optional<lv::CampaignSchedule> schedule,
                                              std::string campaignId) {
  loop = std::make_unique<VideoPlaylistWidgetState>(widgetFor(std::move(items), std::move(schedule), campaignId),
                                                    env);
  loop->onRedraw = [this] {
    char buf[64];
    std::snprintf(buf, sizeof buf, "redraw %d %.0f", loop->mediaIndex, loop->opacity);
    events.push_back(buf);
    if (elementSays) loop->contentShown(*elementSays);
  };
  loop->initState();
  return *loop;
}

long long ZoneLoopTest::sinceStartMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.clock().now() - t0).count();
}

std::vector<std::string> ZoneLoopTest::takeEvents() {
  std::vector<std::string> out;
  out.swap(events);
  return out;
}

}  // namespace zltest
