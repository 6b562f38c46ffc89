// What the shipped root wires in, shown through behaviour: advertising rules in the zone loops,
// the download policy of the caches, the shell restart below the boundary, the kiosk layer's
// view of the state, key auto-repeat and the proof-screenshot key.
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "core/spread.hpp"
#include "platform/hardware_keyboard.hpp"
#include "platform/warm_web_process.hpp"
#include "root/root_fixture.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_pop.hpp"
#include "services/proof_screenshots.hpp"
#include "support/offscreen_shots.hpp"
#include "support/page_elements.hpp"
#include "utils/debug_log.hpp"
#include "widgets/linux_kiosk_surface.hpp"
#include "widgets/linux_web_view.hpp"

namespace {

using lv::Millis;
using lv::MqttState;
using nlohmann::json;

std::string pngBytes(int width = 64, int height = 36) { return lvtest::solidPngBytes({0x33, 0x66, 0xcc}, width, height); }

json zone(int id, int x, json items) {
  return {{"id", id}, {"x", x}, {"y", 0}, {"width", 960}, {"height", 540}, {"mediaItems", std::move(items)}};
}

json adSlot(const std::string& slot, const std::string& creative, const std::string& from, const std::string& to) {
  return {{"id", "adslot-" + slot},
          {"mediaType", "ad_slot"},
          {"mediaUrl", creative},
          {"settings",
           {{"slot_timeline_id", slot},
            {"ad_campaign_id", "adc-1"},
            {"creative_url", creative},
            {"start_date", from},
            {"end_date", to},
            {"duration", 2}}}};
}

std::vector<json> adReports(lvsim::CmsServer& cms, const std::string& slot) {
  std::vector<json> out;
  for (const auto& r : cms.adPop().records())
    if (r.value("slot_timeline_id", "") == slot) out.push_back(r);
  return out;
}

class RootWiring : public lvtest::RootTest {};

TEST_F(RootWiring, AnAdvertisingSlotPastItsFlightDoesNotPlayAndIsReportedAsRestricted) {
  startRoot("ROOTAD1");
  cms().media().addFile("creative-old.png", pngBytes());
  cms().media().addFile("creative-live.png", pngBytes());
  json zones = json::array({zone(1, 0, json::array({adSlot("slot-old", cms().mediaUrl("creative-old.png"),
                                                           "2020-01-01", "2020-01-31")})),
                            zone(2, 960, json::array({adSlot("slot-live", cms().mediaUrl("creative-live.png"),
                                                            "2020-01-01", "9999-12-31")}))});
  command(campaignMessage("ads", zones));
  auto ack = ackFor("ads");
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->value("status", ""), "ok") << ack->dump();
  ASSERT_TRUE(settle([&] { return player().state == MqttState::campaignScreen; }));
  ASSERT_TRUE(settle([&] { return !adReports(cms(), "slot-old").empty(); })) << "no report for the expired slot";

  // The live slot plays its two seconds and is reported once; the expired one never plays.
  for (int i = 0; i < 12; ++i) {
    advance(Millis(1000));
    letNetworkRun(50);
  }
  ASSERT_TRUE(settle([&] { return !adReports(cms(), "slot-live").empty(); })) << "the live slot did not play";
  for (const auto& r : adReports(cms(), "slot-live")) EXPECT_EQ(r.value("status", ""), "completed") << r.dump();
  auto old = adReports(cms(), "slot-old");
  ASSERT_EQ(old.size(), 1u);  // once per blocked stretch, however often it is re-tested
  EXPECT_EQ(old[0].value("status", ""), "failed");
  EXPECT_EQ(old[0].value("error_message", ""), "restrictions_failed");
  // What the live slot plays is the downloaded copy; its remote address is what is reported.
  EXPECT_EQ(adReports(cms(), "slot-live")[0].value("creative_url", ""), cms().mediaUrl("creative-live.png"));
}

// The limit the root gives a zone's warm web process ("LUMENVIA_WEB_PROCESS_LIMIT_MIB", here
// 1 MiB): past it, the page's next showing starts in a new process.
TEST_F(RootWiring, APageAfterTheWarmProcessPassedTheRootsLimitStartsInANewProcess) {
  struct Limit {
    Limit() { g_setenv("LUMENVIA_WEB_PROCESS_LIMIT_MIB", "1", TRUE); }
    ~Limit() {
      g_unsetenv("LUMENVIA_WEB_PROCESS_LIMIT_MIB");
      lv::WarmWebProcess::limitKiB.reset();
    }
  } limit;
  startRoot("ROOTWP1");
  ASSERT_EQ(lv::WarmWebProcess::limitKiB, 1024);
  cms().media().addFile("page.html", "<html><body style=\"margin:0;background:#ff0000\"></body></html>");
  cms().media().addFile("still.png", pngBytes());
  json page = {{"id", "p1"}, {"mediaType", "text/html"}, {"mediaUrl", cms().mediaUrl("page.html")},
               {"settings", {{"duration", 2}}}};
  json still = {{"id", "s1"}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl("still.png")},
                {"settings", {{"duration", 2}, {"transition", "none"}}}};
  command(campaignMessage("pages", json::array({zone(1, 0, json::array({page, still}))})));
  ASSERT_TRUE(ackFor("pages").has_value());
  ASSERT_TRUE(settle([&] { return player().state == MqttState::campaignScreen; }));
  // The process of the page on screen, once it has named itself.
  auto shownProcess = [&] {
    auto p = lvtest::pageElements(window_);
    return p.size() == 1 && p[0]->showsPage() ? p[0]->state().controller().webProcessId() : 0;
  };
  // The showing's clock stands still while its process starts and names itself, which takes
  // longer than the showing on a busy machine.
  int firstProcess = 0;
  ASSERT_TRUE(settle([&] { return !lvtest::pageElements(window_).empty(); })) << "the page never showed";
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return (firstProcess = shownProcess()) != 0; })) << "the page never named its process";
  ASSERT_TRUE(settle([&] { return lvtest::pageElements(window_).empty(); })) << "the page never left";
  int nextProcess = 0;
  ASSERT_TRUE(settle([&] { return !lvtest::pageElements(window_).empty(); })) << "the page never showed again";
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return (nextProcess = shownProcess()) != 0; })) << "the page never named its process again";
  EXPECT_NE(nextProcess, firstProcess);
}

TEST_F(RootWiring, DataSavingModeKeepsTriggerMediaFromDownloading) {
  startRoot("ROOTDS1");
  cms().media().addFile("trigger.png", pngBytes());
  auto& configuration = lv::LinuxConfiguration::instance();
  configuration.values["content_update_interval"] = {{"data_saving_mode", true}};
  json media = {{"mediaType", "image"}, {"mediaUrl", cms().mediaUrl("trigger.png")}};
  json trigger = {{"trigger_type", "play"},
                  {"content", json::array({{{"zones", json::array({{{"mediaItems", json::array({media})}}})}}})}};
  json item = {{"id", "t1"}, {"name", "Trigger"}, {"on_demand", true}, {"triggers", json::array({trigger})}};
  command({{"action", "create_interactivity"}, {"sync_id", "trig"}, {"data", {{"interactivity", json::array({item})}}}});
  ASSERT_TRUE(settle([&] { return player().pendingTriggers.has_value(); }));
  ASSERT_TRUE(settle([&] { return lv::LinuxInteractivity::instance().items().size() == 1; }));
  letNetworkRun(500);
  EXPECT_EQ(cms().log().count("/media/trigger.png"), 0u);
  EXPECT_FALSE(ackFor("trig", 300).has_value());

  // Data saving off: the next preparation fetches them.
  configuration.values = lv::ordered_json::object();
  auto prepared = lv::LinuxInteractivity::instance().prepareMedia();
  ASSERT_TRUE(settle([&] { return prepared.isDone(); }));
  EXPECT_TRUE(*prepared.state()->value);
  EXPECT_EQ(cms().media().completedDownloads("trigger.png"), 1);
}

TEST_F(RootWiring, ACampaignIntakeRestartsTheShellBelowWhichThePlayerCarriesOn) {
  startRoot("ROOTRS1");
  EXPECT_EQ(root_->shellBuilds(), 1);
  GtkWidget* boundary = root_->boundary();
  lv::MqttProvider* provider = &root_->provider();
  lv::MqttViewModel* model = &player();
  cms().media().addFile("one.png", pngBytes());
  for (int n = 1; n <= 2; ++n) {
    std::string id = "restart-" + std::to_string(n);
    command(campaignMessage(id, json::array({zone(1, 0, json::array({{{"id", "img"},
                                                                       {"mediaType", "image"},
                                                                       {"mediaUrl", cms().mediaUrl("one.png")}}}))})));
    auto ack = ackFor(id);
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->value("status", ""), "ok");
    EXPECT_EQ(root_->shellBuilds(), 1 + n);
  }
  // The boundary sits in the newest shell with the same root screen, model and session inside.
  EXPECT_EQ(gtk_widget_get_parent(root_->shell()), root_->widget());
  EXPECT_EQ(gtk_widget_get_parent(boundary), root_->shell());
  EXPECT_EQ(&root_->provider(), provider);
  EXPECT_EQ(gtk_widget_get_parent(provider->widget()), boundary);
  EXPECT_EQ(&player(), model);
  EXPECT_TRUE(transport().isConnected());
  ASSERT_TRUE(settle([&] { return player().state == MqttState::campaignScreen; }));
  EXPECT_TRUE(settle([&] { return lvtest::findNamed(root_->widget(), "CampaignView") != nullptr; }));
  // The kiosk layer knows the state it covers.
  EXPECT_EQ(provider->kioskSurface()->state(), MqttState::campaignScreen);
}

TEST_F(RootWiring, TheFirstPicturesOfADownloadedCampaignAreDecodedBeforeItsFirstFrame) {
  startRoot("ROOTFP1");
  cms().media().addFile("left.png", pngBytes(64, 36));
  cms().media().addFile("right.png", pngBytes(32, 18));
  auto imageItem = [&](const std::string& file) {
    return json{{"id", file}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl(file)}};
  };
  const size_t logFrom = lv::readFileText(lv::debugLogPath()).value_or("").size();
  command(campaignMessage("pictures", json::array({zone(1, 0, json::array({imageItem("left.png")})),
                                                   zone(2, 960, json::array({imageItem("right.png")}))})));
  auto ack = ackFor("pictures");
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->value("status", ""), "ok") << ack->dump();
  std::string publish;
  ASSERT_TRUE(settle([&] {
    publish = lv::readFileText(lv::debugLogPath()).value_or("").substr(logFrom);
    return lv::contains(publish, "[Publish] first frame drawn");
  })) << "the campaign's first frame was never drawn";
  // The first zone's picture was decoded while the second file downloaded (at the zone's size
  // on the full-screen window), so the first frame copied it; no picture of that size was
  // decoded inside the frame.
  const std::string frame = publish.substr(0, publish.find("[Publish] first frame drawn"));
  EXPECT_TRUE(lv::contains(frame, "[Publish] prepared picture taken at 960x540")) << frame;
  EXPECT_FALSE(lv::contains(frame, "[Publish] picture decoded at 960x540")) << frame;
}

// A grid of zones whose items alternate two pictures: each zone's first picture is prepared once,
// when its item is on disk, and the zones of the first frame that show the same file at the same
// size share that picture instead of each decoding it inside the frame.
TEST_F(RootWiring, ZonesOfALargeCampaignShowingTheSamePictureShareOnePreparedPictureInTheFirstFrame) {
  startRoot("ROOTFP2");
  cms().media().addFile("first.png", pngBytes(64, 36));
  cms().media().addFile("second.png", pngBytes(32, 18));
  json zones = json::array();
  for (int z = 0; z < 4; ++z) {
    json items = json::array();
    for (int i = 0; i < 60; ++i)
      items.push_back({{"id", "z" + std::to_string(z) + "-" + std::to_string(i)},
                       {"mediaType", "image"},
                       {"mediaUrl", cms().mediaUrl(i % 2 ? "second.png" : "first.png")}});
    zones.push_back({{"id", z + 1}, {"x", z % 2 * 960}, {"y", z / 2 * 540}, {"width", 960}, {"height", 540},
                     {"mediaItems", std::move(items)}});
  }
  const size_t logFrom = lv::readFileText(lv::debugLogPath()).value_or("").size();
  command(campaignMessage("grid", zones));
  auto ack = ackFor("grid");
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->value("status", ""), "ok") << ack->dump();
  std::string publish;
  ASSERT_TRUE(settle([&] {
    publish = lv::readFileText(lv::debugLogPath()).value_or("").substr(logFrom);
    return lv::contains(publish, "[Publish] first frame drawn");
  })) << "the campaign's first frame was never drawn";
  const std::string frame = publish.substr(0, publish.find("[Publish] first frame drawn"));
  size_t taken = 0;
  for (size_t at = frame.find("prepared picture taken at 960x540"); at != std::string::npos;
       at = frame.find("prepared picture taken at 960x540", at + 1))
    ++taken;
  EXPECT_EQ(taken, 4u) << frame;
  EXPECT_FALSE(lv::contains(frame, "[Publish] picture decoded at 960x540")) << frame;
  EXPECT_EQ(cms().media().completedDownloads("first.png"), 1);
}

// A campaign name of a megabyte reaches the console as a bounded excerpt with its length.
TEST_F(RootWiring, ALongCampaignNameIsPrintedAsAnExcerpt) {
  startRoot("ROOTLN1");
  json message = campaignMessage("long-name", json::array({zone(1, 0, json::array({{{"id", "t"},
                                                                                   {"mediaType", "text"},
                                                                                   {"mediaUrl", "Line"}}}))}));
  message["data"]["playerCampaigns"][0]["campaign_name"] = std::string(1u << 20, 'n');
  testing::internal::CaptureStdout();
  command(message);
  auto ack = ackFor("long-name");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->value("status", ""), "ok") << ack->dump();
  const size_t line = out.find("[CampaignList] 0: ");
  ASSERT_NE(line, std::string::npos);
  const std::string printed = out.substr(line, out.find('\n', line) - line);
  EXPECT_LT(printed.size(), 400u);
  EXPECT_TRUE(lv::contains(printed, "(1048576 chars)")) << printed;
  for (const std::string_view row : lv::splitText(out, '\n')) EXPECT_LT(row.size(), 64u * 1024) << row.substr(0, 200);
}

// A campaign of one picture plays; a second campaign of another picture comes, and the
// campaign view's 8-second rebuild falls due in the turn that took it in, before the screens
// follow the model (a busy loop makes that happen now and then). Sees the rebuild run while the
// campaign view was still up, and the second picture fetched once, by the download: no zone
// opened its remote address.
TEST_F(RootWiring, ARebuildOfTheCampaignViewBeforeTheDownloadScreenOpensNoRemoteAddress) {
  startRoot("ROOTRC1");
  cms().media().addFile("first-race.png", lvtest::solidPngBytes({0x20, 0x40, 0x80}, 64, 36));
  cms().media().addFile("second-race.png", lvtest::solidPngBytes({0x80, 0x40, 0x20}, 64, 36));
  auto zoneOf = [&](const std::string& name) {
    json item = {{"id", name}, {"item_id", name}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl(name)},
                 {"settings", {{"duration", 600}}}};
    return json::array({{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"mediaItems", {item}}}});
  };
  command(campaignMessage("race-first", zoneOf("first-race.png")));
  ASSERT_TRUE(ackFor("race-first").has_value());
  ASSERT_TRUE(settle([&] { return player().state == MqttState::campaignScreen; }));
  letNetworkRun(500);  // the view's first frame: its 8-second rebuilds run from here on

  // In the turn that takes the second campaign in, a task of the loop's default priority,
  // which runs before the screens follow the model, lets 8 seconds pass.
  struct Window {
    std::function<void()> run;
    bool scheduled = false;
    bool viewUp = false;
  } window;
  window.run = [&] {
    window.viewUp = lvtest::findNamed(root_->widget(), "CampaignView") != nullptr;
    time->advance(lv::Millis(8000));
  };
  lv::ListenerHandle watch(player(), [&] {
    if (window.scheduled || player().state != MqttState::downloading) return;
    window.scheduled = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          static_cast<Window*>(p)->run();
          return G_SOURCE_REMOVE;
        },
        &window, nullptr);
  });
  command(campaignMessage("race-second", zoneOf("second-race.png")));
  ASSERT_TRUE(ackFor("race-second").has_value());
  ASSERT_TRUE(settle([&] {
    return player().state == MqttState::campaignScreen && player().storedMessage.value("sync_id", "") == "race-second";
  }));
  letNetworkRun(500);
  EXPECT_TRUE(window.scheduled && window.viewUp) << "the rebuild did not fall while the campaign view was up";
  EXPECT_EQ(cms().log().count("/media/second-race.png"), 1u) << "a zone opened the remote address";
}

TEST_F(RootWiring, AHeldKeyFiresItsTriggerOnceAndItsRepeatsPassOn) {
  startRoot("ROOTKY1");
  json item = {{"id", "k1"}, {"key_press", json::array({"a"})}, {"triggers", json::array({{{"trigger_type", "enqueue"}}})}};
  auto replaced = lv::LinuxInteractivity::instance().replace(json::array({item}));
  ASSERT_TRUE(settle([&] { return replaced.isDone(); }));
  auto& engine = lv::LinuxInteractivity::instance();
  size_t before = engine.queueLength();

  GtkWidget* target = root_->provider().widget();
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  auto send = [&](GdkEventType type) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_a;
    event->key.hardware_keycode = 38;
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    // The keyboard's handlers see every key before the widgets do.
    lv::HardwareKeyboard::dispatch(event->key);
    gboolean handled = gtk_widget_event(target, event);
    gdk_event_free(event);
    return handled == TRUE;
  };
  EXPECT_TRUE(send(GDK_KEY_PRESS));
  EXPECT_FALSE(send(GDK_KEY_PRESS));  // auto-repeat
  EXPECT_FALSE(send(GDK_KEY_PRESS));
  EXPECT_EQ(engine.queueLength(), before + 1);
  send(GDK_KEY_RELEASE);
  EXPECT_TRUE(send(GDK_KEY_PRESS));
  EXPECT_EQ(engine.queueLength(), before + 2);
}

TEST_F(RootWiring, AScreenshotRefusedForItsKeyIsSignedWithAFreshOne) {
  startRoot("ROOTSS1");
  cms().pop().setRequireSignature(true);
  auto key = lv::launch(lv::LinuxPop::instance()._ensureKey());
  ASSERT_TRUE(settle([&] { return key.isDone(); }));
  ASSERT_TRUE(*key.state()->value) << "the player holds no proof-of-play key";
  // The CMS issues a new key: the one the player holds no longer signs.
  cms().pop().setKey(code, std::string(64, 'b'));
  auto upload = lv::launch(lv::ProofScreenshots::instance()._upload(pngBytes(), "requested", std::nullopt, std::nullopt));
  ASSERT_TRUE(settle([&] { return upload.isDone(); }, 20000));
  const auto& uploads = cms().pop().screenshots();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].status, 401);
  EXPECT_EQ(uploads[1].status, 201);
  EXPECT_TRUE(uploads[1].signedUpload);
}

// Another program holds the compatibility port when the player starts: the player says so once
// on its standard output and in its debug log, and plays on. The shipped root also gives the
// player its random spread of calls to the broker and the CMS.
TEST_F(RootWiring, ATakenTriggerPortIsSaidOnceOnTheConsoleAndInTheDebugLog) {
  // The test holds a free port of its own and gives it to the player as its compatibility port:
  // the usual one may be taken and let go of meanwhile by tests running beside this one.
  GSocketService* holder = g_socket_service_new();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* held = nullptr;
  ASSERT_TRUE(g_socket_listener_add_address(G_SOCKET_LISTENER(holder), address, G_SOCKET_TYPE_STREAM,
                                            G_SOCKET_PROTOCOL_TCP, nullptr, &held, nullptr));
  const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(held));
  g_object_unref(held);
  g_object_unref(address);
  g_object_unref(loopback);
  struct UsualPort {
    ~UsualPort() { lv::LinuxInteractivity::instance().compatPort = 5544; }
  } usualPortAfter;
  lv::LinuxInteractivity::instance().compatPort = port;
  const std::string said = "Local trigger API on port " + std::to_string(port) + " unavailable: ";
  auto debugLogCount = [&] {
    const std::string log = lv::readFileText(lv::debugLogPath()).value_or("");
    size_t count = 0;
    for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++count;
    return count;
  };

  testing::internal::CaptureStdout();
  startRoot("PORT01");
  const bool logged = settle([&] { return debugLogCount() > 0; });
  advance(std::chrono::seconds(65));  // two more tries, in vain
  letNetworkRun(300);
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(logged);
  EXPECT_EQ(debugLogCount(), 1u);
  size_t onConsole = 0;
  for (size_t at = console.find(said); at != std::string::npos; at = console.find(said, at + 1)) ++onConsole;
  EXPECT_EQ(onConsole, 1u);
  EXPECT_EQ(lv::LinuxInteractivity::instance().listeningCompatPort(), 0);
  EXPECT_EQ(player().state, MqttState::noContent);
  EXPECT_NE(dynamic_cast<lv::RandomSpread*>(&lv::Spread::instance()), nullptr);

  g_socket_listener_close(G_SOCKET_LISTENER(holder));
  g_object_unref(holder);
}

}  // namespace
