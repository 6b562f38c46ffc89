// The page SDK speaks only with the configured page's origin: a web-app page that navigates to
// another site loses its SDK host, and that site's "lqa:" titles get no answer and change nothing.
#include "services/app_sdk.hpp"
#include "services/player_attributes.hpp"
#include "utils/page_origin.hpp"
#include "support/tls_server.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/wb_view_widget.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

// Says hello, then leaves for the other site once the player has answered.
std::string appPage(const std::string& elsewhere) {
  return R"(<html><body><script>
var n = 0, next = 1, outbox = [];
window.__lumenviaSdk = {
  receive: function (text) {
    if (JSON.parse(text).type === 'welcome') setTimeout(function () { location.href = ')" + elsewhere + R"('; }, 100);
  },
  ack: function (id) { while (outbox.length && outbox[0].i <= id) outbox.shift(); }
};
outbox.push({i: next++, m: {__lumenvia: 1, type: 'hello'}});
document.title = 'lqa:' + (++n) + ':' + JSON.stringify(outbox);
</script></body></html>)";
}

// The other site speaks the title channel as if it were the app.
constexpr const char* kForeignPage = R"(<html><body><script>
window.received = [];
window.acked = 0;
window.__lumenviaSdk = {
  receive: function (text) { window.received.push(text); },
  ack: function (id) { window.acked = id; }
};
var messages = [
  {i: 1, m: {__lumenvia: 1, type: 'hello'}},
  {i: 2, m: {__lumenvia: 1, type: 'call', method: 'setPlayerAttribute', args: ['floor', 'nine'], id: 1}},
  {i: 3, m: {__lumenvia: 1, type: 'call', method: 'stopThisItem', args: [0]}}
];
document.title = 'lqa:1:' + JSON.stringify(messages);
setTimeout(function () { document.title = 'lqa:2:' + JSON.stringify(messages); }, 300);
</script></body></html>)";

class PageSdkOrigin : public WebHostTest {};

TEST_F(PageSdkOrigin, APageThatNavigatesToAnotherOriginGetsNoAnswerAndChangesNothing) {
  TlsTestServer app;
  TlsTestServer other;
  const std::string elsewhere = other.httpUrl("/web-app-instance-offline/wa-1/index.html");
  app.on("/web-app-instance-offline/", [&](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, appPage(elsewhere), "text/html");
  });
  other.on("/", [](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, kForeignPage, "text/html");
  });
  std::vector<long long> stops;
  lv::campaign_view::WebElement element{app.httpUrl("/web-app-instance-offline/wa-1/index.html"),
                                        [] {
                                          lv::AppPlayback p;
                                          p.reasonType = "time";
                                          return p;
                                        },
                                        [&](long long v, bool) { stops.push_back(v); }};
  show(lv::campaign_view::buildWBViewWidget(element));
  lv::LinuxWebViewState& state = element_->state();
  ASSERT_NE(state.sdkHost(), nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return state.lastAckedSdkId() == 1; })) << "the app was not heard";

  ASSERT_TRUE(runLoopUntil([&] { return state.lastLoadEnd().rfind(other.httpUrl("/"), 0) == 0; }, lvtest::kEventBoundMs))
      << state.lastLoadEnd();
  EXPECT_EQ(state.sdkHost(), nullptr) << "the host stayed registered for another origin";
  EXPECT_TRUE(lv::AppSdkController::instance().hosts.empty());
  ASSERT_TRUE(runLoopUntil([&] { return evaluate("document.title").get<std::string>().rfind("lqa:2:", 0) == 0; }));
  pumpLoop(500);

  EXPECT_EQ(evaluate("window.received.length"), 0) << "the other site was answered";
  EXPECT_EQ(evaluate("window.acked"), 0);
  EXPECT_EQ(state.lastAckedSdkId(), 0);
  EXPECT_TRUE(stops.empty());
  EXPECT_FALSE(lv::PlayerAttributes::instance().plainValues().contains("floor"));
  // Said once for the page, though the other site sent two titles.
  size_t refusals = 0;
  for (const auto& [message, level] : logs_)
    refusals += message.rfind("Page SDK messages refused: the page moved to " + *lv::originOf(other.httpUrl("/")), 0) == 0;
  EXPECT_EQ(refusals, 1u);
}

}  // namespace
}  // namespace lvtest
