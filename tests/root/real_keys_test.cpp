// Keys pressed on the keyboard of the X server (XTEST), into the player's window as the shipped
// program builds it (the shell's view holding the focus, the restartable root inside it) under a
// window manager that gave the window the keyboard: key triggers and the held-key rule, the
// approval prompt and the setup screen, also after a campaign has rebuilt the application shell;
// and taps through the X server on a kiosk page and on the approval prompt over it.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "platform/hardware_keyboard.hpp"
#include "root/root_fixture.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "services/linux_setup_hotspot.hpp"
#include "support/gui_fixtures.hpp"
#include "support/offscreen_shots.hpp"
#include "support/page_elements.hpp"
#include "support/real_keys.hpp"
#include "widgets/linux_kiosk_approval.hpp"
#include "widgets/linux_kiosk_surface.hpp"
#include "widgets/linux_web_view.hpp"

namespace {

using lv::MqttState;
using nlohmann::json;

class RealKeys : public lvtest::RootTest {
 protected:
  void TearDown() override {
    lvtest::RootTest::TearDown();
    lv::LinuxSetupHotspot::resetForTests();
  }
  // The shipped root in a window that the window manager made active.
  void startActiveRoot(const std::string& playerCode) {
    ASSERT_TRUE(lvtest::startWindowManager()) << "no window manager on the display";
    startShippedRoot(playerCode);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(lvtest::activateWindow(window_)) << "the window did not get the keyboard";
  }
  // One interactivity item whose trigger queues its content when the key is pressed.
  void keyTrigger(const std::string& key) {
    json item = {{"id", "key-" + key},
                 {"name", "Key " + key},
                 {"key_press", json::array({key})},
                 {"triggers", json::array({{{"trigger_type", "enqueue"}}})}};
    command({{"action", "create_interactivity"}, {"sync_id", "keys"}, {"data", {{"interactivity", json::array({item})}}}});
    ASSERT_TRUE(settle([&] { return engine().items().size() == 1; })) << "the item never reached the engine";
  }
  // A "publish_campaign" of one picture; the player takes it and rebuilds the application shell.
  void publishCampaign(const std::string& syncId) {
    const int builds = root_->shellBuilds();
    cms().media().addFile("still.png", lvtest::solidPngBytes({0x20, 0x40, 0x80}, 64, 36));
    json zone = {{"id", 1}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080},
                 {"mediaItems", json::array({{{"id", "still"}, {"mediaType", "image"},
                                              {"mediaUrl", cms().mediaUrl("still.png")}}})}};
    command(campaignMessage(syncId, json::array({zone})));
    auto ack = ackFor(syncId);
    ASSERT_TRUE(ack.has_value());
    ASSERT_EQ(ack->value("status", ""), "ok") << ack->dump();
    ASSERT_EQ(root_->shellBuilds(), builds + 1);
    ASSERT_TRUE(settle([&] { return player().state == MqttState::campaignScreen; }));
  }
  // Two interactivity items whose triggers queue their content when "k" or "l" is pressed.
  void keyTriggersKAndL() {
    json items = json::array();
    for (const char* key : {"k", "l"})
      items.push_back({{"id", std::string("key-") + key},
                       {"key_press", json::array({key})},
                       {"triggers", json::array({{{"trigger_type", "enqueue"}}})}});
    command({{"action", "create_interactivity"}, {"sync_id", "keys-kl"}, {"data", {{"interactivity", items}}}});
    ASSERT_TRUE(settle([&] { return engine().items().size() == 2; })) << "the items never reached the engine";
  }
  // k, l, k, l pressed one after another, each seen queued; then k held down through the
  // keyboard's auto-repeat, seen queued once.
  void expectEveryPressFires(const std::string& where) {
    const size_t start = engine().queueLength();
    size_t expected = start;
    for (guint key : {GDK_KEY_k, GDK_KEY_l, GDK_KEY_k, GDK_KEY_l}) {
      lvtest::typeKey(key);
      ++expected;
      EXPECT_TRUE(queueReaches(expected, lvtest::kEventBoundMs)) << where << ": press " << expected - start << " (" << gdk_keyval_name(key)
                                          << ") fired nothing";
    }
    holdThroughRepeats(GDK_KEY_k);
    EXPECT_TRUE(queueReaches(expected + 1, lvtest::kEventBoundMs)) << where << ": the held key fired nothing";
    letNetworkRun(300);
    EXPECT_EQ(engine().queueLength(), expected + 1) << where << ": a repeat of the held key fired again";
  }
  // Holds the key down until the keyboard's auto-repeat has sent at least two more presses
  // (counted as they arrive, and let go on), then lets go.
  void holdThroughRepeats(guint key) {
    int presses = 0;
    const int counter = lv::HardwareKeyboard::addHandler([&](const GdkEventKey& event) {
      if (event.type == GDK_KEY_PRESS && event.keyval == key) ++presses;
      return false;
    });
    lvtest::keyRepeat(200, 40);
    lvtest::keyDown(key);
    EXPECT_TRUE(lvtest::runLoopUntil([&] { return presses >= 3; })) << "the held key did not repeat";
    lvtest::keyUp(key);
    lv::HardwareKeyboard::removeHandler(counter);
  }
  // A page of one colour whose script counts the key presses it gets.
  std::string countingPage(const std::string& name, const char* colour) {
    cms().media().addFile(name, std::string("<!doctype html><html><head><style>html,body{margin:0;height:100%;background:") +
                                    colour + "}</style></head><body><script>window.__keys = 0;"
                                    "addEventListener('keydown', function () { window.__keys += 1; });</script>"
                                    "</body></html>");
    return "https://localhost:" + std::to_string(cms().port()) + "/media/" + name;
  }
  // A kiosk campaign that shows the page, with a document of that version.
  json kioskCampaign(const std::string& page, const std::string& version) {
    json doc{{"version_id", version}, {"document", {{"schemaVersion", 1}}}};
    cms().media().addFile(version + ".json", doc.dump());
    return {{"campaign_id", "K"}, {"name", "Kiosk"}, {"version_id", version}, {"version_no", 1},
            {"published_at", "2025-01-01"}, {"url", cms().mediaUrl(version + ".json")}, {"player_url", page},
            {"schedule", json::object()}, {"source", "player"}};
  }
  // A kiosk schedule, retained: the player may not yet have its subscription of the kiosk topic
  // confirmed.
  void publishKioskSchedule(json campaigns, json approvals) {
    json message = {{"action", "kiosk_schedule"},
                    {"data", {{"campaigns", std::move(campaigns)}, {"approvals", std::move(approvals)}}}};
    mqtt().publish(code + "/kiosk", message.dump(), 1, true);
  }
  lvtest::Rgb colourAt(int x, int y) {
    lvtest::pumpLoop(100);
    const uint32_t c = lvtest::windowPixel(window_, x, y);
    return lvtest::Rgb{int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff)};
  }
  lv::LinuxInteractivity& engine() { return lv::LinuxInteractivity::instance(); }
  // A key pressed on a page reaches the key handler once the page's web process has said it did
  // not use it: on a busy machine that takes a while.
  bool queueReaches(size_t length, int realMs = 5000) {
    return settle([&] { return engine().queueLength() >= length; }, realMs);
  }
  GtkWidget* focus() { return gtk_window_get_focus(GTK_WINDOW(window_)); }
};

// Presses "g" once, then holds "g" down until the keyboard's auto-repeat has sent at least two
// more presses and lets go; a "publish_campaign" rebuilds the shell, and "g" is pressed again.
// Sees the item's content queued once per press and once for the whole hold, before and after
// the rebuild.
TEST_F(RealKeys, AKeyTriggerFiresBeforeAndAfterACampaignRebuildsTheShell) {
  startActiveRoot("REALKY1");
  keyTrigger("g");
  const size_t start = engine().queueLength();

  lvtest::typeKey(GDK_KEY_g);
  EXPECT_TRUE(queueReaches(start + 1)) << "the first key press never reached the root screen";

  holdThroughRepeats(GDK_KEY_g);
  EXPECT_TRUE(queueReaches(start + 2));
  letNetworkRun(300);
  EXPECT_EQ(engine().queueLength(), start + 2) << "a repeat of the held key fired again";

  publishCampaign("keys-campaign");
  if (HasFatalFailure()) return;
  lvtest::typeKey(GDK_KEY_g);
  EXPECT_TRUE(queueReaches(start + 3)) << "after the shell was rebuilt the key went nowhere";
}

// A web page of a campaign takes the keyboard when it is tapped, and keeps the releases of the
// keys pressed on it: a campaign of one full-screen page, and one of a picture beside a page,
// each tapped on its page. Sees k, l, k, l each fire its trigger after the tap, and a held k
// fire once.
TEST_F(RealKeys, AfterATapOnAPageEveryKeyPressFiresItsTrigger) {
  startActiveRoot("REALKY5");
  keyTriggersKAndL();
  if (HasFatalFailure()) return;
  cms().media().addFile("still.png", lvtest::solidPngBytes({0x20, 0x40, 0x80}, 64, 36));
  const lvtest::Rgb green{0, 255, 0};
  auto page = [&](const std::string& id, const std::string& url) {
    return json{{"id", id}, {"item_id", id}, {"mediaType", "text/html"}, {"mediaUrl", url},
                {"settings", {{"duration", 600}}}};
  };
  auto zone = [](int id, int x, int width, json item) {
    return json{{"id", id}, {"x", x}, {"y", 0}, {"width", width}, {"height", 1080}, {"mediaItems", json::array({item})}};
  };
  struct Case {
    const char* name;
    json zones;
    int tapX;
  };
  const json still = {{"id", "still"}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl("still.png")},
                      {"settings", {{"duration", 600}}}};
  const std::vector<Case> cases = {
      {"a full-screen page", json::array({zone(1, 0, 1920, page("whole", countingPage("whole.html", "#00ff00")))}), 960},
      {"a page in a zone", json::array({zone(1, 0, 960, still), zone(2, 960, 960, page("half", countingPage("half.html", "#00ff00")))}),
       1440},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string syncId = "keys-page-" + std::to_string(++n);
    command(campaignMessage(syncId, c.zones));
    ASSERT_TRUE(ackFor(syncId).has_value()) << c.name;
    ASSERT_TRUE(settle([&] { return lvtest::nearColour(colourAt(c.tapX, 300), green, 10); }, 40000))
        << c.name << ": the page never showed: " << colourAt(c.tapX, 300);
    lvtest::tapAt(window_, c.tapX, 300);
    auto pages = lvtest::pageElements(window_);
    ASSERT_EQ(pages.size(), 1u) << c.name;
    GtkWidget* browser = pages.front()->state().controller().widget();
    ASSERT_TRUE(settle([&] { return focus() == browser; }, 5000)) << c.name << ": the tap did not give the page the keyboard";
    expectEveryPressFires(c.name);
  }
}

// A kiosk page is tapped and keys are pressed on it (key triggers do not fire over a kiosk
// page); then the kiosk campaign ends and signage plays again. Sees k, l, k, l each fire its
// trigger, and a held k fire once: what the kiosk page kept of those keys left nothing held.
TEST_F(RealKeys, KeysPressedOnATappedKioskPageLeaveEveryLaterPressFiring) {
  startActiveRoot("REALKY6");
  keyTriggersKAndL();
  if (HasFatalFailure()) return;
  publishCampaign("kiosk-keys-signage");
  if (HasFatalFailure()) return;
  const json campaign = kioskCampaign(countingPage("kiosk-keys.html", "#00ff00"), "kv1");
  lv::LinuxKioskSurface* surface = root_->provider().kioskSurface();
  publishKioskSchedule(json::array({campaign}), json::array());
  ASSERT_TRUE(settle([&] { return surface->kioskOn() && lvtest::nearColour(colourAt(960, 540), {0, 255, 0}, 10); }, 40000))
      << "the kiosk page never showed: " << colourAt(960, 540);
  lvtest::tapAt(window_, 300, 300);
  GtkWidget* browser = surface->kioskView()->controller().widget();
  ASSERT_TRUE(settle([&] { return focus() == browser; }, 5000)) << "the tap did not give the kiosk page the keyboard";
  const size_t before = engine().queueLength();
  for (guint key : {GDK_KEY_k, GDK_KEY_l, GDK_KEY_k}) lvtest::typeKey(key);
  // The page hands each key it did not use back to the player once it has seen it.
  auto keysSeen = [&] {
    auto answer = lv::launch(lvtest::scriptAnswer(surface->kioskView()->controller().evaluateJavaScript("window.__keys")));
    if (!lvtest::runLoopUntil([&] { return answer.isDone(); }, lvtest::kEventBoundMs) || answer.error()) return -1;
    return answer.state()->value->get<int>();
  };
  EXPECT_TRUE(settle([&] { return keysSeen() == 3; })) << "the kiosk page saw " << keysSeen() << " keys";
  letNetworkRun(500);
  EXPECT_EQ(engine().queueLength(), before) << "a key trigger fired over the kiosk page";

  publishKioskSchedule(json::array(), json::array());
  ASSERT_TRUE(settle([&] { return !surface->kioskOn(); }, 20000)) << "the kiosk campaign did not end";
  letNetworkRun(500);
  expectEveryPressFires("after the kiosk page");
}

// With an approval request on screen ("Approve" focused) a "publish_campaign" rebuilds the shell
// and changes the state below the prompt; then Escape is pressed, then Enter. Sees the focus on
// "Decline" after Escape with no decision sent, and after Enter the CMS receiving "decline".
TEST_F(RealKeys, EscapeOnTheApprovalPromptGoesToDeclineAlsoAfterTheShellIsRebuilt) {
  startActiveRoot("REALKY2");
  cms().kiosk().addApproval("R1", code);
  json approval = {{"request_id", "R1"}, {"campaign_id", "c-R1"}, {"name", "Spring sale"}, {"schedule", json::object()}};
  publishKioskSchedule(json::array(), json::array({approval}));
  auto prompt = [&] { return root_->provider().kioskSurface()->approvalOverlay()->prompt(); };
  ASSERT_TRUE(settle([&] { return prompt() != nullptr; })) << "no approval prompt";
  ASSERT_TRUE(settle([&] { return focus() == prompt()->approveButton(); }));

  publishCampaign("prompt-campaign");
  if (HasFatalFailure()) return;
  ASSERT_NE(prompt(), nullptr);
  lvtest::typeKey(GDK_KEY_Escape);
  EXPECT_TRUE(settle([&] { return focus() == prompt()->declineButton(); }, 5000))
      << "Escape did not reach the prompt after the shell was rebuilt";
  EXPECT_FALSE(cms().kiosk().decisionFor("R1").has_value());

  lvtest::typeKey(GDK_KEY_Return);
  EXPECT_TRUE(settle([&] { return cms().kiosk().decisionFor("R1").has_value(); }));
  EXPECT_EQ(cms().kiosk().decisionFor("R1"), "decline");
}

// With the setup hotspot up, the root shows the setup screen with its details blurred; "g",
// which is also a key trigger, is pressed. Sees the details revealed (the blur and the prompt
// gone, the hide hint up) and the trigger's content queued: the key went on past the screen.
TEST_F(RealKeys, AKeyRevealsTheSetupScreenAndGoesOnToTheKeyTriggers) {
  startActiveRoot("REALKY3");
  keyTrigger("g");
  const size_t start = engine().queueLength();
  lv::SetupHotspotInfo info;
  info.ssid = "Lumenvia-RK12";
  info.password = "Rk3xYz9KmnQr";
  auto& hotspot = lv::LinuxSetupHotspot::instance();
  hotspot.hotspot = info;
  hotspot.notifyListeners();
  ASSERT_TRUE(settle([&] { return lvtest::findNamed(root_->widget(), "setup-blurred") != nullptr; })) << "no setup screen";

  lvtest::typeKey(GDK_KEY_g);
  EXPECT_TRUE(settle([&] { return lvtest::findNamed(root_->widget(), "setup-blurred") == nullptr; }, 5000))
      << "the key did not reveal the setup details";
  EXPECT_NE(lvtest::findNamed(root_->widget(), "setup-hide-hint"), nullptr);
  EXPECT_TRUE(queueReaches(start + 1)) << "the key stopped at the setup screen";
}

// A kiosk campaign whose page counts the pointer presses it gets, in the player as it ships;
// a tap on the page, then a kiosk schedule with the same campaign and an approval request, a
// tap beside the card and one on "Approve". Sees the tap reach the page with no prompt
// waiting; then the page dimmed around the white card on screen, the tap beside the card
// reach neither the page nor the CMS, and the tap on "Approve" decide; then the page whole
// again and its taps its own.
TEST_F(RealKeys, TheApprovalPromptIsSeenOverAKioskPageAndTakesTapsOnlyWhileItIsUp) {
  startShippedRoot("REALKY4");
  const std::string page = "https://localhost:" + std::to_string(cms().port()) + "/media/taps.html";
  cms().media().addFile("taps.html",
                        "<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#00ff00}</style>"
                        "</head><body><script>window.__taps = 0;"
                        "addEventListener('mousedown', function () { window.__taps += 1; });"
                        "addEventListener('load', function () { document.title = 'lqk:idle'; });</script></body></html>");
  const json campaign = kioskCampaign(page, "tv1");
  auto publish = [&](json approvals) { publishKioskSchedule(json::array({campaign}), std::move(approvals)); };
  lv::LinuxKioskSurface* surface = root_->provider().kioskSurface();
  auto taps = [&] {
    auto answer = lv::launch(lvtest::scriptAnswer(surface->kioskView()->controller().evaluateJavaScript("window.__taps")));
    if (!lvtest::runLoopUntil([&] { return answer.isDone(); }, lvtest::kEventBoundMs) || answer.error()) return -1;
    return answer.state()->value->get<int>();
  };
  const lvtest::Rgb green{0, 255, 0};

  publish(json::array());
  ASSERT_TRUE(settle([&] { return surface->kioskOn() && lvtest::nearColour(colourAt(960, 540), green, 10); }, 40000))
      << "the kiosk page never showed: " << colourAt(960, 540);
  lvtest::tapAt(window_, 300, 300);
  ASSERT_TRUE(settle([&] { return taps() == 1; }, 5000)) << "a tap on the page went elsewhere";

  cms().kiosk().addApproval("R1", code);
  publish(json::array({{{"request_id", "R1"}, {"campaign_id", "c-R1"}, {"name", "Spring sale"},
                        {"schedule", json::object()}}}));
  auto prompt = [&] { return surface->approvalOverlay()->prompt(); };
  ASSERT_TRUE(settle([&] { return prompt() != nullptr; })) << "no approval prompt";
  EXPECT_TRUE(settle([&] { return lvtest::nearColour(colourAt(40, 40), lvtest::Rgb{0, 51, 0}, 12); }, 10000))
      << "beside the card the screen shows " << colourAt(40, 40);
  // "Approve" is drawn where it takes taps. The card settles its sizes to the screen after it
  // comes up: the place counts once two looks in a row find the button there.
  int x = -1, y = -1;
  auto approveShown = [&] {
    // Measured on the windows, which know how far the card has scrolled.
    GtkWidget* approve = prompt()->approveButton();
    GtkAllocation box;
    gtk_widget_get_allocation(approve, &box);
    int buttonX = 0, buttonY = 0, windowX = 0, windowY = 0;
    gdk_window_get_origin(gtk_widget_get_window(approve), &buttonX, &buttonY);
    gdk_window_get_origin(gtk_widget_get_window(window_), &windowX, &windowY);
    const int lastX = x, lastY = y;
    x = buttonX - windowX + box.x + box.width / 2;
    y = buttonY - windowY + box.y + box.height / 2;
    return x == lastX && y == lastY &&
           lvtest::nearColour(colourAt(x - box.width / 3, y), lvtest::Rgb{21, 101, 192}, 16) &&
           lvtest::nearColour(colourAt(x - box.width / 3, y - box.height / 3), lvtest::Rgb{21, 101, 192}, 16);
  };
  EXPECT_TRUE(settle(approveShown, 10000)) << "no \"Approve\" where it takes taps";
  EXPECT_TRUE(lvtest::nearColour(colourAt(960, 540), lvtest::Rgb{255, 255, 255}, 12) ||
              lvtest::nearColour(colourAt(960, 480), lvtest::Rgb{255, 255, 255}, 12))
      << "no card: " << colourAt(960, 540);

  lvtest::tapAt(window_, 40, 40);
  letNetworkRun(500);
  EXPECT_EQ(taps(), 1) << "a tap on the dimmed screen reached the page";
  EXPECT_FALSE(cms().kiosk().decisionFor("R1").has_value());
  EXPECT_TRUE(settle(approveShown, 10000));
  lvtest::tapAt(window_, x, y);
  EXPECT_TRUE(settle([&] { return cms().kiosk().decisionFor("R1").has_value(); }))
      << "the tap on Approve decided nothing (the prompt's error line: "
      << (prompt() ? prompt()->errorText().value_or("none") : "gone") << ")";
  EXPECT_EQ(cms().kiosk().decisionFor("R1"), "approve");
  EXPECT_EQ(taps(), 1);

  ASSERT_TRUE(settle([&] { return prompt() == nullptr; }));
  EXPECT_TRUE(settle([&] { return lvtest::nearColour(colourAt(40, 40), green, 10); }, 10000)) << colourAt(40, 40);
  lvtest::tapAt(window_, 300, 300);
  EXPECT_TRUE(settle([&] { return taps() == 2; }, 5000)) << "with the prompt gone the page gets no tap";
}

}  // namespace
