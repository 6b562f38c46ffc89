// Page messages far longer than a usual title pass whole through the title channels of a
// web-app page and of a plugin's wrapper, and a message that follows a long one is not held up.
#include "services/app_sdk.hpp"
#include "services/linux_plugins.hpp"
#include "services/player_attributes.hpp"
#include "support/tls_server.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/wb_view_widget.hpp"
#include "widgets/linux_plugin_host.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

// The longest time between two runs of a 10 ms main-loop timer, in real time.
struct MainLoopGap {
  gint64 last = g_get_monotonic_time();
  gint64 longest = 0;
  guint source = g_timeout_add(10, &MainLoopGap::tick, this);
  static gboolean tick(gpointer p) {
    auto* self = static_cast<MainLoopGap*>(p);
    gint64 now = g_get_monotonic_time();
    self->longest = std::max(self->longest, now - self->last);
    self->last = now;
    return G_SOURCE_CONTINUE;
  }
  gint64 stop() {
    tick(this);
    g_source_remove(source);
    return longest;
  }
};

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
// a time, while the main loop keeps running.
TEST_F(LongPageMessages, AFloodOfAttributeCallsIsStoredWholeWhileThePlayerKeepsRunning) {
  TlsTestServer server;
  const std::string app = R"(<html><body><script>
var n = 0, next = 1, outbox = [];
window.replies = 0;
function show() { n++; document.title = 'lqa:' + n + ':' + JSON.stringify(outbox); }
function send(m) { m.__lumenvia = 1; outbox.push({i: next++, m: m}); show(); }
window.__lumenviaSdk = {
  receive: function (text) { if (JSON.parse(text).type === 'result') window.replies++; },
  ack: function (id) { while (outbox.length && outbox[0].i <= id) outbox.shift(); }
};
function flood() {
  for (var i = 0; i < 8000; i++)
    outbox.push({i: next++, m: {__lumenvia: 1, type: 'call', method: 'setPlayerAttribute', args: ['flood_' + (i % 100), i], id: i + 1}});
  show();
}
send({type: 'hello'});
</script></body></html>)";
  server.on("/web-app-instance-offline/", [&](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, app, "text/html");
  });
  lv::campaign_view::WebElement element{server.httpUrl("/web-app-instance-offline/wa-flood/index.html"),
                                        [] { return lv::AppPlayback{}; }, [](long long, bool) {}};
  show(lv::campaign_view::buildWBViewWidget(element));
  lv::LinuxWebViewState& state = element_->state();
  ASSERT_TRUE(runLoopUntil([&] { return state.lastAckedSdkId() == 1; }));

  MainLoopGap meter;
  evaluate("flood(); 1");
  auto& attributes = lv::PlayerAttributes::instance();
  auto allStored = [&] {
    for (int k = 0; k < 100; ++k) {
      const lv::AttrValue* a = attributes.find("flood_" + std::to_string(k));
      if (!a || a->value != 7900 + k) return false;
    }
    return true;
  };
  const gint64 deadline = g_get_monotonic_time() + 60'000'000;
  while (!allStored() && g_get_monotonic_time() < deadline) advance(lv::Millis(50), lv::Millis(50), 2);
  const gint64 longestGapMs = meter.stop() / 1000;
  ASSERT_TRUE(allStored());
  EXPECT_EQ(state.lastAckedSdkId(), 8001);
  EXPECT_EQ(attributes.find("flood_0")->source, "app:wa-flood");
  EXPECT_LT(longestGapMs, 1000) << "the main loop was held up";
  ASSERT_TRUE(runLoopUntil([&] { return evaluate("window.replies").get<int>() == 8000; }));
}

}  // namespace
}  // namespace lvtest
