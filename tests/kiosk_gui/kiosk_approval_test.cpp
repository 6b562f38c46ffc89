// The approval prompt on screen: what the card says, the keyboard and the pointer, decisions
// reaching the CMS simulator, the error line, one decision for two quick presses, and a page's
// text field keeping the keyboard when a prompt comes up.
#include <gdk/gdkkeysyms.h>

#include "core/time_format.hpp"
#include "kiosk_gui/kiosk_screen_fixture.hpp"
#include "platform/web_editable_focus.hpp"
#include "support/gui_fixtures.hpp"
#include "support/real_keys.hpp"
#include "widgets/linux_kiosk_approval.hpp"

using namespace kioskgui;
using lvtest::Rgb;

namespace {

class KioskApprovalTest : public KioskScreenTest {
 protected:
  json approval(const std::string& id, const std::string& name, json extra = json::object()) {
    json a = extra;
    a["request_id"] = id;
    a["campaign_id"] = "c-" + id;
    a["name"] = name;
    if (!a.contains("schedule")) a["schedule"] = json::object();
    cms().kiosk().addApproval(id, "P1");
    return a;
  }
  lv::_ApprovalPrompt* prompt() { return surface->approvalOverlay()->prompt(); }
  // Centre of a widget in window coordinates.
  std::pair<int, int> centreOf(GtkWidget* widget) {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, window, gtk_widget_get_allocated_width(widget) / 2,
                                     gtk_widget_get_allocated_height(widget) / 2, &x, &y);
    return {x, y};
  }
  bool decided(size_t n) {
    return lvtest::runLoopUntil([&] { return cms().kiosk().decisions().size() >= n; }, lvtest::kEventBoundMs);
  }
  GtkWidget* focus() { return gtk_window_get_focus(GTK_WINDOW(window)); }
};

}  // namespace

TEST_F(KioskApprovalTest, TheCardTellsWhatWouldChangeAndKeepsItsExpiryCurrent) {
  show(lv::MqttState::campaignScreen);
  kiosk->start("P1");
  json replaces = json::array({json{{"campaign_id", "menu"}, {"name", "Menu"}, {"schedule", json::object()}}});
  json week{{"days", {1, 2, 3, 4, 5}}, {"startTime", "09:00"}, {"endTime", "17:00"}};
  const auto expires = time.clock().now() + std::chrono::minutes(30);
  deliver(schedule({}, json{{"approvals", json::array({approval("R1", "Spring sale",
                                                                    json{{"schedule", week},
                                                                         {"replaces", replaces},
                                                                         {"expires_at", lv::isoUtcMillis(expires)}})})}}));
  ASSERT_NE(prompt(), nullptr);
  lvtest::pumpLoop(300);
  EXPECT_EQ(prompt()->lines(),
            (std::vector<std::string>{"New kiosk campaign", "Spring sale", "Mon\u2013Fri 09:00\u201317:00",
                                      "It would replace:", "Menu \u00b7 always", "Expires in 30 min"}));
  // Signage is dimmed around a white card; the keyboard is on "Approve".
  Rgb corner = at(10, 10);
  EXPECT_TRUE(lvtest::nearColour(corner, Rgb{51, 0, 0}, 12)) << corner;
  EXPECT_TRUE(lvtest::nearColour(centre(), Rgb{255, 255, 255}, 12) ||
              lvtest::nearColour(at(kWidth / 2, kHeight / 2 - 60), Rgb{255, 255, 255}, 12));
  EXPECT_EQ(focus(), prompt()->approveButton());
  EXPECT_STREQ(gtk_widget_get_name(prompt()->approveButton()), "kiosk-approve");
  EXPECT_STREQ(gtk_widget_get_name(prompt()->declineButton()), "kiosk-decline");

  advance(61);
  EXPECT_EQ(prompt()->lines().back(), "Expires in 29 min");
}

TEST_F(KioskApprovalTest, EscapeOnlyMovesTheFocusAndEnterThenDeclines) {
  show(lv::MqttState::campaignScreen);
  kiosk->start("P1");
  deliver(schedule({}, json{{"approvals", json::array({approval("R1", "First"), approval("R2", "Second")})}}));
  ASSERT_NE(prompt(), nullptr);
  lvtest::pumpLoop(300);
  ASSERT_EQ(focus(), prompt()->approveButton());
  lvtest::pressKey(window, GDK_KEY_Escape);
  lvtest::pumpLoop(500);
  EXPECT_EQ(focus(), prompt()->declineButton());
  EXPECT_TRUE(cms().kiosk().decisions().empty());
  lvtest::pressKey(window, GDK_KEY_Return);
  ASSERT_TRUE(decided(1));
  EXPECT_EQ(cms().kiosk().decisionFor("R1"), "decline");
  // The next request gets a prompt of its own, approved with the pointer.
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return prompt() && prompt()->approval().requestId == "R2"; }));
  lvtest::pumpLoop(300);
  EXPECT_EQ(prompt()->sending(), std::nullopt);
  auto [x, y] = centreOf(prompt()->approveButton());
  lvtest::clickAt(window, x, y);
  ASSERT_TRUE(decided(2));
  EXPECT_EQ(cms().kiosk().decisionFor("R2"), "approve");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return prompt() == nullptr; }));
  EXPECT_FALSE(gtk_widget_get_visible(surface->approvalOverlay()->widget()));
  EXPECT_TRUE(lvtest::nearColour(centre(), Rgb{255, 0, 0}, 10));
}

TEST_F(KioskApprovalTest, AFailedSendShowsItsLineAndTwoQuickPressesSendOnce) {
  show(lv::MqttState::campaignScreen);
  kiosk->start("P1");
  deliver(schedule({}, json{{"approvals", json::array({approval("R1", "First")})}}));
  ASSERT_NE(prompt(), nullptr);
  cms().script("kiosk-runtime/approvals/R1", lvsim::ScriptedAnswer::reply(500, "busy", 2));
  prompt()->_answer(true);
  EXPECT_EQ(prompt()->sending(), lv::_ApprovalPrompt::Decision::approve);
  EXPECT_FALSE(gtk_widget_get_sensitive(prompt()->approveButton()));
  EXPECT_FALSE(gtk_widget_get_sensitive(prompt()->declineButton()));
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return !prompt()->sending(); }, lvtest::kEventBoundMs));
  EXPECT_EQ(prompt()->errorText(), std::string("Could not send. Try again."));
  EXPECT_EQ(prompt()->lines().back(), "Could not send. Try again.");
  EXPECT_TRUE(gtk_widget_get_sensitive(prompt()->approveButton()));
  EXPECT_TRUE(cms().kiosk().decisions().empty());

  // Pressing again sends again; a second press while sending is ignored.
  auto [x, y] = centreOf(prompt()->approveButton());
  lvtest::clickAt(window, x, y);
  lvtest::clickAt(window, x, y);
  prompt() ? prompt()->_answer(true) : void();
  ASSERT_TRUE(decided(1));
  lvtest::pumpLoop(1000);
  EXPECT_EQ(cms().kiosk().decisions().size(), 1u);
  EXPECT_EQ(cms().log().to("kiosk-runtime/approvals/R1").size(), 3u);  // two refused, one taken
  EXPECT_EQ(prompt(), nullptr);
}

// A kiosk page whose text field has the keyboard; "x" is typed into it through the X server,
// then an approval request arrives and "y" is typed. Sees the prompt up, the keyboard still on
// the page and the field holding "xy".
TEST_F(KioskApprovalTest, APromptLeavesTheKeyboardWithAPageFieldBeingTypedInto) {
  ASSERT_TRUE(lvtest::startWindowManager());
  show(lv::MqttState::campaignScreen);
  ASSERT_TRUE(lvtest::activateWindow(window));
  kiosk->start("P1");
  const std::string field = "var f = document.createElement('input'); f.id = 'f'; document.body.appendChild(f);"
                            "addEventListener('load', function () { f.focus(); });";
  deliver(schedule({campaign("A", "va", page("field.html", "#00ff00", field))}));
  ASSERT_TRUE(waitForState(lv::KioskPageState::ready)) << cms().log().summary();
  GtkWidget* pageView = surface->kioskView()->controller().widget();
  gtk_widget_grab_focus(pageView);
  ASSERT_TRUE(lvtest::runLoopUntil([] { return lv::editableWebContentFocused(); })) << "the field never took the focus";
  auto value = [&] { return evaluate("document.getElementById('f').value").get<std::string>(); };
  lvtest::typeKey(GDK_KEY_x);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return value() == "x"; }, 5000)) << value();

  deliver(schedule({campaign("A", "va", page("field.html", "#00ff00", field))},
                   json{{"approvals", json::array({approval("R1", "First")})}}));
  ASSERT_NE(prompt(), nullptr);
  lvtest::pumpLoop(300);
  EXPECT_EQ(focus(), pageView);
  lvtest::typeKey(GDK_KEY_y);
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return value() == "xy"; }, 5000)) << value();
  EXPECT_TRUE(cms().kiosk().decisions().empty());
}

// A kiosk page that counts the pointer presses it gets; a tap through the X server with no
// prompt waiting, then an approval request in a schedule message with the same campaign, then
// taps on the dimmed screen and on "Approve". Sees the first tap reach the page; the prompt on
// screen over the page (the page dimmed around a white card); the tap on the dimmed screen
// reach neither the page nor the CMS; the tap on "Approve" send that decision; and, the prompt
// gone, the page whole again and its taps its own.
TEST_F(KioskApprovalTest, ThePromptIsDrawnOverTheKioskPageAndTakesTapsOnlyWhileItIsUp) {
  show(lv::MqttState::campaignScreen);
  kiosk->start("P1");
  const std::string counter =
      "window.__taps = 0; addEventListener('mousedown', function () { window.__taps += 1; });";
  const json version = campaign("A", "va", page("taps.html", "#00ff00", counter));
  deliver(schedule({version}));
  ASSERT_TRUE(waitForState(lv::KioskPageState::ready)) << cms().log().summary();
  ASSERT_TRUE(centreTurns(Rgb{0, 255, 0}));
  auto taps = [&] { return evaluate("window.__taps").get<int>(); };
  lvtest::tapAt(window, 100, 100);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return taps() == 1; }, 5000)) << "a tap on the page went elsewhere";

  deliver(schedule({version}, json{{"approvals", json::array({approval("R1", "Spring sale")})}}));
  ASSERT_NE(prompt(), nullptr);
  // The page shows through the dimming (black at 80 %) around the card.
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return lvtest::nearColour(at(10, 10), Rgb{0, 51, 0}, 12); }, 10000))
      << "the screen beside the card shows " << at(10, 10);
  EXPECT_TRUE(lvtest::nearColour(centre(), Rgb{255, 255, 255}, 12) ||
              lvtest::nearColour(at(kWidth / 2, kHeight / 2 - 60), Rgb{255, 255, 255}, 12))
      << "no card in the middle: " << centre();

  lvtest::tapAt(window, 10, 10);
  lvtest::pumpLoop(500);
  EXPECT_EQ(taps(), 1) << "a tap on the dimmed screen reached the page";
  EXPECT_TRUE(cms().kiosk().decisions().empty());
  auto [x, y] = centreOf(prompt()->approveButton());
  lvtest::tapAt(window, x, y);
  ASSERT_TRUE(decided(1));
  EXPECT_EQ(cms().kiosk().decisionFor("R1"), "approve");
  EXPECT_EQ(taps(), 1);

  ASSERT_TRUE(lvtest::runLoopUntil([&] { return prompt() == nullptr; }, lvtest::kEventBoundMs));
  EXPECT_TRUE(centreTurns(Rgb{0, 255, 0}));
  lvtest::tapAt(window, 100, 100);
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return taps() == 2; }, 5000)) << "with the prompt gone the page gets no tap";
}
