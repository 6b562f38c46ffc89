// Page messages far longer than a usual title pass whole through the title channels of a
// web-app page and of a plugin's wrapper, and a message that follows a long one is not held up.
#include "core/paths.hpp"
#include "services/app_sdk.hpp"
#include "services/linux_plugins.hpp"
#include "services/player_attributes.hpp"
#include "support/attribute_flood_page.hpp"
#include "support/file_renames.hpp"
#include "support/loop_gap_meter.hpp"
#include "support/tls_server.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/wb_view_widget.hpp"
#include "widgets/linux_plugin_host.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

// Collects what the page SDK publishes.
class LongPageMessages : public WebHostTest {
 protected:
  void SetUp() override {
    WebHostTest::SetUp();
    lv::AppSdkEnvironment environment;
    environment.isConnected = [] { return true; };
    environment.publish = [this](const lv::ordered_json& message) { published_.push_back(lv::json::parse(message.dump())); };
    lv::AppSdkController::instance().environment = environment;
    lv::PlayerAttributes::instance().clear();
  }
  void TearDown() override {
    lv::AppSdkController::instance().environment = std::nullopt;
    WebHostTest::TearDown();
  }
  // The plugin page under that id in a plugin host in the window; destroy the host at the end.
  GtkWidget* showPlugin(TlsTestServer& server, const std::string& id, const std::string& html) {
    server.on("/plugin", [html](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, html, "text/html"); });
    lv::LinuxPlugins::instance().resetForTests();
    GtkWidget* host = lv::makeView<lv::LinuxPluginHost>(gtk_label_new("signage"));
    gtk_container_add(GTK_CONTAINER(window_), host);
    gtk_widget_show_all(window_);
    lv::LinuxPlugins::instance().update(lv::json{{"plugins", {{{"instance_id", id}, {"url", server.httpUrl("/plugin")}}}}});
    return host;
  }
  const lv::json* event(const std::string& code) const {
    for (const auto& m : published_)
      if (m.value("action", "") == "app_event" && m.value("code", "") == code) return &m;
    return nullptr;
  }
  std::vector<lv::json> published_;
};

TEST_F(LongPageMessages, AnSdkEventWith16000CharactersOfExtraArrives) {
  TlsTestServer server;
  const std::string app = R"(<html><body><script>
var n = 0, next = 1, outbox = [];
function show() { n++; document.title = 'lqa:' + n + ':' + JSON.stringify(outbox); }
function send(m) { m.__lumenvia = 1; outbox.push({i: next++, m: m}); show(); }
window.__lumenviaSdk = {
  receive: function () {},
  ack: function (id) { while (outbox.length && outbox[0].i <= id) outbox.shift(); }
};
send({type: 'hello'});
send({type: 'call', method: 'sendEvent', args: ['info', 'long_extra', 'report', {blob: new Array(16001).join('x')}]});
</script></body></html>)";
  server.on("/web-app-instance-offline/", [&](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, app, "text/html");
  });
  lv::campaign_view::WebElement element{server.httpUrl("/web-app-instance-offline/wa-1/index.html"),
                                        [] { return lv::AppPlayback{}; }, [](long long, bool) {}};
  show(lv::campaign_view::buildWBViewWidget(element));
  ASSERT_TRUE(runLoopUntil([&] { return event("long_extra") != nullptr; }));
  EXPECT_EQ((*event("long_extra"))["extra"]["blob"].get<std::string>().size(), 16000u);
}

// The plugin sends a page SDK event of 10 KB, then a small attribute: both arrive, in order.
TEST_F(LongPageMessages, APluginMessageOf10KBDoesNotHoldUpTheNextOne) {
  TlsTestServer server;
  const std::string plugin = R"(<html><body><script>
parent.postMessage({__lumenvia: 1, type: 'hello'}, '*');
setTimeout(function () {
  parent.postMessage({__lumenvia: 1, type: 'call', method: 'sendEvent', args: ['info', 'ten_kb', 'm', {blob: new Array(10241).join('k')}]}, '*');
  parent.postMessage({__lumenvia: 1, type: 'call', method: 'setPlayerAttribute', args: ['after_long', 'yes']}, '*');
}, 200);
</script></body></html>)";
  auto& plugins = lv::LinuxPlugins::instance();
  GtkWidget* host = showPlugin(server, "big", plugin);

  ASSERT_TRUE(runLoopUntil([&] { return lv::PlayerAttributes::instance().find("after_long") != nullptr; }));
  ASSERT_NE(event("ten_kb"), nullptr);
  EXPECT_EQ((*event("ten_kb"))["extra"]["blob"].get<std::string>().size(), 10240u);
  EXPECT_EQ(plugins.lastAckedSdkId["big"], 3);
  gtk_widget_destroy(host);
  plugins.resetForTests();
}

// A message that could never fit a title is dropped by the wrapper, and the ones after it
// still go; a title over the bound itself is dropped whole, never cut.
TEST_F(LongPageMessages, AMessageOverTheTitleBoundIsDroppedAndTheNextOneStillGoes) {
  EXPECT_EQ(lv::pageTitleText(nullptr), "");
  EXPECT_EQ(lv::pageTitleText(std::string(lv::kMaxPageTitleLength, 'a').c_str())->size(), lv::kMaxPageTitleLength);
  EXPECT_FALSE(lv::pageTitleText(std::string(lv::kMaxPageTitleLength + 1, 'a').c_str()));
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes, two UTF-16 units
  std::string smiles;
  for (size_t i = 0; i < lv::kMaxPageTitleLength / 2; ++i) smiles += smile;
  EXPECT_TRUE(lv::pageTitleText(smiles.c_str())) << "counted in UTF-16 units, not bytes";
  EXPECT_FALSE(lv::pageTitleText((smiles + "b").c_str()));

  TlsTestServer server;
  const std::string plugin = R"(<html><body><script>
parent.postMessage({__lumenvia: 1, type: 'hello'}, '*');
setTimeout(function () {
  parent.postMessage({__lumenvia: 1, type: 'call', method: 'setPlayerAttribute', args: ['huge', new Array(1100000).join('h')]}, '*');
  parent.postMessage({__lumenvia: 1, type: 'call', method: 'setPlayerAttribute', args: ['after_huge', 'yes']}, '*');
}, 200);
</script></body></html>)";
  auto& plugins = lv::LinuxPlugins::instance();
  GtkWidget* host = showPlugin(server, "huge", plugin);

  ASSERT_TRUE(runLoopUntil([&] { return lv::PlayerAttributes::instance().find("after_huge") != nullptr; }));
  EXPECT_EQ(lv::PlayerAttributes::instance().find("huge"), nullptr);
  gtk_widget_destroy(host);
  plugins.resetForTests();
}

// Eight attribute messages a plugin posts in one go are all stored, and so are a long one and
// the short one right after it.
TEST_F(LongPageMessages, APluginsBurstOfAttributeMessagesArrivesWhole) {
  TlsTestServer server;
  const std::string plugin = R"(<html><body><script>
setTimeout(function () {
  for (var i = 0; i < 8; i++) {
    var payload = {};
    payload['burst_' + i] = i;
    parent.postMessage({source: 'lumenvia-plugin', type: 'attributes', payload: payload}, '*');
  }
  parent.postMessage({source: 'lumenvia-plugin', type: 'attributes', payload: {long_one: new Array(3001).join('L')}}, '*');
  parent.postMessage({source: 'lumenvia-plugin', type: 'attributes', payload: {short_one: 's'}}, '*');
}, 200);
</script></body></html>)";
  auto& plugins = lv::LinuxPlugins::instance();
  GtkWidget* host = showPlugin(server, "burst", plugin);
  auto& attributes = lv::PlayerAttributes::instance();
  ASSERT_TRUE(runLoopUntil([&] { return attributes.find("short_one") && attributes.find("burst_7"); }));
  for (int i = 0; i < 8; ++i) EXPECT_NE(attributes.find("burst_" + std::to_string(i)), nullptr) << i;
  ASSERT_NE(attributes.find("long_one"), nullptr);
  EXPECT_EQ(attributes.find("long_one")->value, std::string(500, 'L'));
  EXPECT_EQ(attributes.find("long_one")->source, "burst");
  EXPECT_EQ(plugins.lastAckedSdkId["burst"], 10);
  gtk_widget_destroy(host);
  plugins.resetForTests();
}

// A page that sends 8,000 attribute calls in one title has every one carried out, a window at
// a time, while the main loop keeps turning; the attributes file is written about once a window,
// never once a call.
TEST_F(LongPageMessages, AFloodOfAttributeCallsIsStoredWholeWhileThePlayerKeepsRunning) {
  TlsTestServer server;
  server.on("/web-app-instance-offline/", [](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, attributeFloodPage(), "text/html");
  });
  auto& attributes = lv::PlayerAttributes::instance();
  runTask(lv::settle(attributes.load()));
  runTask(lv::settle(attributes.idle()));
  lv::campaign_view::WebElement element{server.httpUrl("/web-app-instance-offline/wa-flood/index.html"),
                                        [] { return lv::AppPlayback{}; }, [](long long, bool) {}};
  show(lv::campaign_view::buildWBViewWidget(element));
  lv::LinuxWebViewState& state = element_->state();
  ASSERT_TRUE(runLoopUntil([&] { return state.lastAckedSdkId() == 1; }));

  FileRenames saves(lv::Paths::get().stateDir, "attrs.json");
  // Runs of a 1 ms main-loop timer that came while some of the page's calls still waited.
  struct TurnsWhileWaiting {
    const lv::AppSdkHost* page;
    int count = 0;
    static gboolean tick(gpointer data) {
      auto* self = static_cast<TurnsWhileWaiting*>(data);
      if (lv::AppSdkController::instance().waitingMessages(*self->page) > 0) ++self->count;
      return G_SOURCE_CONTINUE;
    }
  } turns{state.sdkHost().get()};
  const guint counter = g_timeout_add(1, &TurnsWhileWaiting::tick, &turns);
  evaluate("flood(8000); 1");
  auto allStored = [&] {
    for (int k = 0; k < 100; ++k) {
      const lv::AttrValue* a = attributes.find("flood_" + std::to_string(k));
      if (!a || a->value != 7900 + k) return false;
    }
    return true;
  };
  int windows = 0;
  const gint64 deadline = g_get_monotonic_time() + 60'000'000;
  for (; !allStored() && g_get_monotonic_time() < deadline; ++windows)
    advance(lv::AppSdkController::kMessageWindow, lv::AppSdkController::kMessageWindow, 2);
  g_source_remove(counter);
  ASSERT_TRUE(allStored());
  EXPECT_EQ(state.lastAckedSdkId(), 8001);
  EXPECT_EQ(attributes.find("flood_0")->source, "app:wa-flood");
  // 8,000 calls take 160 windows of 50; the loop turned in most of them while calls waited.
  EXPECT_GE(windows, 150);
  EXPECT_GE(turns.count, 100) << "the main loop did not turn while the page's calls waited";
  runTask(lv::settle(attributes.idle()));
  runLoopUntil([] { return false; }, 300);  // the file monitor reports what happened
  EXPECT_GE(saves.count(), 1);
  EXPECT_LE(saves.count(), 2 * windows + 2) << "attrs.json was written more often than about once a window";
  ASSERT_TRUE(runLoopUntil([&] { return evaluate("window.replies").get<int>() == 8000; }));
}

// One call of 85,000 keys (just under the title bound) is read and stored in time close to its
// size: the 100 newest stay, and the main loop keeps turning. Read with a linear search per key,
// it held the loop for about 25 s.
TEST_F(LongPageMessages, OneAttributeCallOfManyKeysIsStoredWithoutHoldingTheLoop) {
  TlsTestServer server;
  server.on("/web-app-instance-offline/", [](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, attributeFloodPage(), "text/html");
  });
  auto& attributes = lv::PlayerAttributes::instance();
  runTask(lv::settle(attributes.load()));
  lv::campaign_view::WebElement element{server.httpUrl("/web-app-instance-offline/wa-wide/index.html"),
                                        [] { return lv::AppPlayback{}; }, [](long long, bool) {}};
  show(lv::campaign_view::buildWBViewWidget(element));
  lv::LinuxWebViewState& state = element_->state();
  ASSERT_TRUE(runLoopUntil([&] { return state.lastAckedSdkId() == 1; }));

  constexpr int kKeys = 85000;
  RunningGapMeter meter;
  evaluate("wide(" + std::to_string(kKeys) + "); 1");
  ASSERT_TRUE(runLoopUntil([&] { return evaluate("window.replies").get<int>() == 1; }, 60000));
  const double longestMs = meter.longestMs();
  // Every key was taken with its value; the store keeps 100 of them.
  EXPECT_EQ(attributes.size(), lv::PlayerAttributes::maxAttributes);
  for (const auto& [key, attribute] : attributes.attributes()) {
    ASSERT_EQ(key[0], 'k');
    EXPECT_EQ(attribute.value, std::stoi(key.substr(1)) % 10) << key;
    EXPECT_EQ(attribute.source, "app:wa-wide");
  }
  // The call is taken in one turn of the loop: about 0.3 s when idle, up to 3 s on two processors
  // shared with thirty busy programs; the linear search took 25 s on an idle machine. (Weighed
  // against a call of a tenth of the keys, the busy machine made the call a hundred times longer,
  // as the search did, so the bound stays a time.)
  EXPECT_LT(longestMs, 10000) << "the main loop was held up";
  runTask(lv::settle(attributes.idle()));
}

}  // namespace
}  // namespace lvtest
