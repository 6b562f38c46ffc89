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

}  // namespace
}  // namespace lvtest
