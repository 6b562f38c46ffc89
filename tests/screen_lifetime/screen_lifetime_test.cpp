// Screens that the root screen replaces in the middle of their own calls: the campaign view
// starts the rotation after its first frame, and a rotation that finds nothing to play moves
// the player to "no content" at once, so the root screen destroys the view before that call
// returns. Nothing of the view may run or be written after that. This folder is small so that
// the sanitizer run covers it too.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "support/offscreen_shots.hpp"
#include "support/temp_home.hpp"
#include "views/campaign_view/campaign_view.hpp"
#include "views/campaign_view/campaign_view_model.hpp"

namespace {

using lv::CampaignView;
using lv::ordered_json;
using namespace std::chrono_literals;

// A stand-in for the player model with the members the campaign view's context reads. Its
// rotation finds nothing to play: it moves the state to "no content" and notifies at once.
struct RotatingModel : lv::Notifier {
  std::shared_ptr<lv::CampaignResponse> campaigns;
  int campaignIndex = 0;
  bool restrictionsPass = true;
  bool noContent = false;
  std::string playerCode = "LIFE01";
  bool checkRestrictions(const lv::RestrictionList&) { return restrictionsPass; }
  bool isOnDemandNow(const std::string&) { return false; }
  void startPlaylistTimerForCampaign() {
    noContent = true;
    notifyListeners();
  }
  lv::Task<void> reportAdProofOfPlay(lv::AdProofOfPlayRequest) { co_return; }
};

ordered_json campaignJson(ordered_json schedule) {
  ordered_json item = {{"id", "a"},        {"item_id", "a"}, {"mediaType", "image"},
                       {"mediaUrl", "/none/a.png"}, {"settings", {{"duration", 5}}}};
  ordered_json zones = ordered_json::array(
      {{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}, {"mediaItems", {item}}}});
  return {{"campaign_id", "c1"},
          {"canvas", {{"width", 100}, {"height", 100}}},
          {"zones", zones},
          {"campaign_schedule", std::move(schedule)}};
}

class ScreenLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool ready = gtk_init_check(nullptr, nullptr);
    if (!ready) GTEST_SKIP() << "no display";
    lv::setGlobalCompositionCampaigns({});
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    lvtest::pumpLoop(10);
  }

  // Shows the campaign view in a window, with the root screen's part played by a listener
  // registered before the view's own: on "no content" it puts another screen in the view's place.
  void showCampaignView(RotatingModel& model, const ordered_json& campaign) {
    ordered_json message = {{"action", "publish_campaign"}, {"data", {{"playerCampaigns", {campaign}}}}};
    model.campaigns = lv::CampaignResponse::fromJson(message);
    replaced_ = false;
    window_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 200, 200);
    root_ = lv::ListenerHandle(model, [this, &model] {
      if (model.noContent && !replaced_) {
        replaced_ = true;
        lv::replaceChild(GTK_CONTAINER(window_), gtk_label_new("no content"));
      }
    });
    auto* view = new CampaignView(lv::campaignViewContextFor(model));
    viewWidget_ = view->widget();
    g_object_add_weak_pointer(G_OBJECT(viewWidget_), reinterpret_cast<gpointer*>(&viewWidget_));
    shownScreen_ = view->screen();
    gtk_widget_set_size_request(viewWidget_, 200, 200);
    gtk_container_add(GTK_CONTAINER(window_), viewWidget_);
    lvtest::showCountingFrames(window_, &painted_);
    lvtest::waitForFrames(window_, painted_, 3);
  }

  lvtest::TempHome home;
  lvtest::VirtualTime time;
  lv::ListenerHandle root_;
  GtkWidget* window_ = nullptr;
  GtkWidget* viewWidget_ = nullptr;  // cleared when the view's widget is finalised
  CampaignView::Screen shownScreen_ = CampaignView::Screen::none;
  bool replaced_ = false;
  int painted_ = 0;
};

TEST_F(ScreenLifetime, ACampaignViewReplacedByTheRotationItStartsLeavesNothingRunning) {
  struct Case {
    const char* what;
    ordered_json schedule;
    bool restrictionsPass;
    CampaignView::Screen shown;
  };
  const ordered_json hours = {{"type", "time"}, {"operator", "is-between"}, {"values", {"06:00", "07:00"}}};
  ordered_json restricted = {{"always_play", false}, {"restrictions", ordered_json::array({hours})}};
  ordered_json periodOver = {{"always_play", false}};
  periodOver["period"]["date"] = {{"start", "2020-01-01"}, {"end", "2020-01-31"}};
  const Case cases[] = {
      // The view's own test refuses it: the not-scheduled screen is up when the rotation starts.
      {"restricted", restricted, false, CampaignView::Screen::notScheduled},
      // Only the rotation refuses it (its period is over): its zone loops are running too.
      {"period over", periodOver, true, CampaignView::Screen::zones},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RotatingModel model;
    model.restrictionsPass = c.restrictionsPass;
    showCampaignView(model, campaignJson(c.schedule));
    EXPECT_EQ(shownScreen_, c.shown);
    ASSERT_TRUE(replaced_) << "the first frame did not start the rotation";
    lvtest::pumpLoop(50);
    EXPECT_EQ(viewWidget_, nullptr) << "the replaced view is still alive";
    // Neither the view's 8-second re-check nor a zone's timers outlive it.
    EXPECT_EQ(time.clock().pendingTimers(), 0u);
    for (int i = 0; i < 5; ++i) time.advance(8s);
    lvtest::waitForFrames(window_, painted_, 1);
    root_.reset();
    gtk_widget_destroy(window_);
    window_ = nullptr;
  }
}

}  // namespace
