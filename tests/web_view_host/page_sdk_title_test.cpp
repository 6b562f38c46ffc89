// A web-app page talks to the player through its title and hears back through its SDK hook.
#include "services/app_sdk.hpp"
#include "support/tls_server.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/wb_view_widget.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

// The page side of the channel: an outbox shown in the title, dropped as the player acknowledges.
constexpr const char* kWebApp = R"(<html><body><script>
var n = 0, next = 1, outbox = [];
window.received = [];
window.acked = 0;
function show() { n++; document.title = 'lqa:' + n + ':' + JSON.stringify(outbox); }
function send(m) { m.__lumenvia = 1; outbox.push({i: next++, m: m}); show(); }
window.__lumenviaSdk = {
  receive: function (text) { window.received.push(JSON.parse(text)); },
  ack: function (id) { window.acked = id; while (outbox.length && outbox[0].i <= id) outbox.shift(); }
};
window.hostMode = new URLSearchParams(location.search).get('lmv_host');
send({type: 'hello'});
send({type: 'call', method: 'getPlayerAttribute', args: ['floor'], id: 4});
send({type: 'call', method: 'stopThisItem', args: [5000]});
</script></body></html>)";

class PageSdkTitle : public WebHostTest {};

TEST_F(PageSdkTitle, MessagesGoBothWaysAndAreAcknowledged) {
  TlsTestServer server;
  server.on("/web-app-instance-offline/", [](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, kWebApp, "text/html");
  });
  std::string url = server.httpUrl("/web-app-instance-offline/wa-7/index.html?x=1");
  std::vector<std::pair<long long, bool>> stops;
  lv::campaign_view::WebElement element{url,
                                        [] {
                                          lv::AppPlayback p;
                                          p.campaignId = "c-9";
                                          p.reasonType = "time";
                                          return p;
                                        },
                                        [&](long long v, bool f) { stops.emplace_back(v, f); }};
  show(lv::campaign_view::buildWBViewWidget(element));
  lv::LinuxWebViewState& state = element_->state();
  EXPECT_EQ(state.pageUrl(), url + "&lmv_host=title");
  ASSERT_NE(state.sdkHost(), nullptr);
  EXPECT_EQ(state.sdkHost()->instanceId, "wa-7");

  ASSERT_TRUE(runLoopUntil([&] { return !stops.empty() && state.lastAckedSdkId() == 3; }));
  EXPECT_EQ(stops, (std::vector<std::pair<long long, bool>>{{5000, false}}));
  ASSERT_TRUE(runLoopUntil([&] { return evaluate("window.received.length").get<int>() >= 2; }));
  EXPECT_EQ(evaluate("window.hostMode"), "title");
  EXPECT_EQ(evaluate("window.acked"), 3);
  EXPECT_EQ(evaluate("JSON.stringify(outbox)"), "[]");
  lv::json welcome = evaluate("window.received[0]");
  EXPECT_EQ(welcome["type"], "welcome");
  EXPECT_EQ(welcome["state"]["size"], (lv::json{{"width", 640}, {"height", 360}}));
  EXPECT_EQ(welcome["state"]["playbackInfo"]["campaign"]["id"], "c-9");
  EXPECT_EQ(evaluate("window.received[1]"), lv::json::parse(R"({"type":"result","id":4,"value":null,"__lumenvia":1})"));

  // Old numbers are not handed over again; the last one is acknowledged again.
  size_t before = evaluate("window.received.length").get<size_t>();
  evaluate("document.title = 'lqa:99:' + JSON.stringify([{i: 2, m: {__lumenvia: 1, type: 'hello'}}, {i: 3, m: {}}]); window.acked = 0; 1");
  ASSERT_TRUE(runLoopUntil([&] { return evaluate("window.acked").get<int>() == 3; }));
  EXPECT_EQ(evaluate("window.received.length").get<size_t>(), before);

  // After a reload the page numbers from 1 again and is heard again.
  int loads = state.loadEnds();
  waitFor(state.controller().loadUrl(state.pageUrl()));
  ASSERT_TRUE(runLoopUntil([&] { return state.loadEnds() > loads; }));
  ASSERT_TRUE(runLoopUntil([&] { return evaluate("window.received.length").get<int>() >= 2; }));
  EXPECT_EQ(evaluate("window.received[0].type"), "welcome");
  EXPECT_EQ(stops.size(), 1u) << "the host's stop was already passed on";
}

}  // namespace
}  // namespace lvtest
