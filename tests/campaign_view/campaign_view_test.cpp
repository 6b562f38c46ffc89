// Which campaign the campaign view shows, when it shows the not-scheduled screen, and zone
// loops that survive its rebuilds; the view over a player model.
#include "gui_fixture.hpp"

#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "views/campaign_view/campaign_view.hpp"
#include "views/campaign_view/campaign_view_model.hpp"

namespace cvtest {
namespace {

using lv::CampaignView;
using lv::ordered_json;
using namespace lv::campaign_view;
using namespace std::chrono_literals;
using Screen = CampaignView::Screen;

ordered_json campaignJson(const std::string& id, ordered_json zones, ordered_json schedule = nullptr) {
  ordered_json c = {{"campaign_id", id}, {"canvas", {{"width", 100}, {"height", 100}}}, {"zones", std::move(zones)}};
  if (!schedule.is_null()) c["campaign_schedule"] = std::move(schedule);
  return c;
}

ordered_json oneZone(int id, ordered_json items) {
  return ordered_json::array({{{"id", id}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}, {"mediaItems", items}}});
}

const ordered_json kRestricted = {{"always_play", false},
                                  {"restrictions", {{{"type", "weekday"}, {"operator", "is"}, {"values", {"mon"}}}}}};

// A stand-in for the player model with the members the view's context reads.
struct FakeModel : lv::Notifier {
  std::shared_ptr<lv::CampaignResponse> campaigns;
  int campaignIndex = 0;
  bool restrictionsPass = true;
  std::string onDemand;
  int timerStarts = 0;
  bool checkRestrictions(const lv::RestrictionList&) { return restrictionsPass; }
  bool isOnDemandNow(const std::string& id) { return !onDemand.empty() && id == onDemand; }
  void startPlaylistTimerForCampaign() { ++timerStarts; }
  std::string playerCode = "FAKE01";
  std::vector<lv::AdProofOfPlayRequest> adReports;
  lv::Task<void> reportAdProofOfPlay(lv::AdProofOfPlayRequest r) {
    adReports.push_back(std::move(r));
    co_return;
  }
  void setCampaigns(const std::vector<ordered_json>& list) {
    ordered_json message = {{"action", "publish_campaign"}, {"data", {{"playerCampaigns", list}}}};
    campaigns = lv::CampaignResponse::fromJson(message);
  }
};

class CampaignViewTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    lv::setGlobalCompositionCampaigns({});
  }
  CampaignView& open(std::vector<ordered_json> campaigns) {
    model.setCampaigns(campaigns);
    auto ctx = lv::campaignViewContextFor(model, [this] {
      ++noContentShown;
      return gtk_label_new("no content");
    });
    auto zones = std::make_shared<ZoneEnvironment>(*ctx.zones);
    zones->kioskShowing = [] { return false; };
    zones->recordPlay = [this](const lv::PopPlay& p) { played.push_back(p.contentId); };
    ctx.zones = zones;
    view = new CampaignView(std::move(ctx));
    showInWindow(view->widget(), 200, 200);
    return *view;
  }
  ZoneView* zone(const std::string& identity) { return view->zones() ? view->zones()->find(identity) : nullptr; }
  // An image item showing a picture file of its own.
  ordered_json imageItem(const std::string& id, int duration = 5) {
    return {{"id", id}, {"item_id", id}, {"mediaType", "image"}, {"mediaUrl", colourPng(id, kBlue)},
            {"settings", {{"duration", duration}}}};
  }

  lvtest::VirtualTime time;
  FakeModel model;
  CampaignView* view = nullptr;
  int noContentShown = 0;
  std::vector<std::string> played;  // content ids handed to proof of play
};

TEST_F(CampaignViewTest, FailingRestrictionsShowNotScheduledWithinEightSecondsUnlessOnDemand) {
  CampaignView& v = open({campaignJson("c1", oneZone(1, {imageItem("a", 60)}), kRestricted)});
  EXPECT_EQ(model.timerStarts, 1);  // after the first frame
  ASSERT_EQ(v.screen(), Screen::zones);
  model.restrictionsPass = false;
  time.advance(8s);
  EXPECT_EQ(v.screen(), Screen::notScheduled);
  EXPECT_EQ(v.zones(), nullptr);

  // On demand it shows its zones again, from their first item, at the next notification.
  model.onDemand = "c1";
  model.notifyListeners();
  EXPECT_EQ(v.screen(), Screen::zones);
  ASSERT_TRUE(zone("c1_1"));
  EXPECT_EQ(zone("c1_1")->loop().mediaIndex, 0);
  EXPECT_EQ(model.timerStarts, 1);
}

TEST_F(CampaignViewTest, AlwaysPlayIgnoresRestrictions) {
  model.restrictionsPass = false;
  ordered_json schedule = kRestricted;
  schedule["always_play"] = true;
  EXPECT_EQ(open({campaignJson("c1", oneZone(1, {imageItem("a")}), schedule)}).screen(), Screen::zones);
}

TEST_F(CampaignViewTest, IndexBeyondTheListShowsTheLastCampaignAndNoCampaignsShowNoContent) {
  model.campaignIndex = 7;
  CampaignView& v = open({campaignJson("c1", oneZone(1, {imageItem("a")})), campaignJson("c2", oneZone(1, {imageItem("b")}))});
  EXPECT_TRUE(zone("c2_1"));
  EXPECT_FALSE(zone("c1_1"));
  model.campaigns.reset();
  model.notifyListeners();
  EXPECT_EQ(v.screen(), Screen::noContent);
  EXPECT_EQ(noContentShown, 1);
  model.notifyListeners();
  EXPECT_EQ(noContentShown, 1);
}

TEST_F(CampaignViewTest, ZoneLoopsSurviveRebuildsAndResetOnChangedItems) {
  CampaignView& v = open({campaignJson("c1", oneZone(1, {imageItem("a"), imageItem("b")}))});
  ZoneView* z = zone("c1_1");
  ASSERT_TRUE(z);
  time.advance(5500ms);
  ASSERT_EQ(z->loop().mediaIndex, 1);
  waitFrames();  // b's picture is drawn

  // The same content parsed again: the same loop keeps its place.
  model.setCampaigns({campaignJson("c1", oneZone(1, {imageItem("a"), imageItem("b")}))});
  model.notifyListeners();
  time.advance(8s);  // and the 8-second rebuild
  EXPECT_EQ(zone("c1_1"), z);
  EXPECT_EQ(z->loop().mediaIndex, 0);  // moved on by its own timing: b ended at 10.5 s
  EXPECT_EQ(played, (std::vector<std::string>{"a", "b"}));

  // Changed items: the same loop, reset to its first item.
  time.advance(5s);
  ASSERT_EQ(z->loop().mediaIndex, 1);
  model.setCampaigns({campaignJson("c1", oneZone(1, {imageItem("a"), imageItem("c")}))});
  model.notifyListeners();
  EXPECT_EQ(zone("c1_1"), z);
  EXPECT_EQ(z->loop().mediaIndex, 0);
  EXPECT_EQ(v.zones()->size(), 1u);

  // Another zone id is another loop; the old one goes away.
  model.setCampaigns({campaignJson("c1", oneZone(2, {imageItem("a")}))});
  model.notifyListeners();
  EXPECT_FALSE(zone("c1_1"));
  EXPECT_TRUE(zone("c1_2"));
}

// A zone of hundreds of thousands of items is shown again at every rebuild: its loop plays the
// content model's own list, not a copy of it, and the same after the 8-second rebuild.
TEST_F(CampaignViewTest, AZoneLoopPlaysTheModelsOwnListOfItems) {
  open({campaignJson("c1", oneZone(1, {imageItem("a"), imageItem("b")}))});
  const lv::MediaItemList& modelItems = *model.campaigns->data->playerCampaigns->at(0)->zones->at(0)->mediaItems;
  ASSERT_TRUE(zone("c1_1"));
  EXPECT_EQ(&zone("c1_1")->loop().widget().mediaItems.list(), &modelItems);
  time.advance(8s);
  EXPECT_EQ(&zone("c1_1")->loop().widget().mediaItems.list(), &modelItems);
  EXPECT_EQ(zone("c1_1")->loop().widget().mediaItems.size(), 2u);
}

TEST_F(CampaignViewTest, CompositionLayersRunLoopsOfTheirOwn) {
  ordered_json layers = ordered_json::array(
      {{{"id", 2}, {"x", 0}, {"y", 0}, {"width", 50}, {"height", 100}, {"mediaItems", {imageItem("l2", 1)}}},
       {{"x", 50}, {"y", 0}, {"width", 50}, {"height", 100}, {"mediaItems", {imageItem("l0", 1)}}}});
  ordered_json composition = {{"id", "comp"}, {"mediaType", "composition"}, {"settings", {{"duration", 60}}},
                              {"zones", layers}};
  open({campaignJson("c1", oneZone(3, {composition}))});
  waitFrames();  // the layers' pictures are drawn
  time.advance(1s);
  std::sort(played.begin(), played.end());
  EXPECT_EQ(played, (std::vector<std::string>{"l0", "l2"}));
}

TEST_F(CampaignViewTest, TapMakesTheModelNotify) {
  CampaignView& v = open({campaignJson("c1", oneZone(1, {imageItem("a")}))});
  int notified = 0;
  lv::ListenerHandle h(model, [&] { ++notified; });
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(v.widget())));
  event->button.x = 12;
  event->button.y = 34;
  event->button.button = 1;
  gtk_widget_event(v.widget(), event);
  gdk_event_free(event);
  EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace cvtest
