// A page that cannot be loaded is retried on its back-off schedule until it loads again.
#include <libsoup/soup.h>

#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/wb_view_widget.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

using lv::Millis;

void answerPage(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
  const char* body = "<html><body>back</body></html>";
  soup_server_message_set_status(msg, 200, nullptr);
  soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, body, strlen(body));
}

// A page server that starts listening on a chosen port only when asked.
struct LatePageServer {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  explicit LatePageServer() { soup_server_add_handler(server, nullptr, answerPage, nullptr, nullptr); }
  ~LatePageServer() { g_object_unref(server); }
  bool listen(int port) {
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
    bool ok = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), nullptr);
    g_object_unref(address);
    g_object_unref(loopback);
    return ok;
  }
};

class FailedPageRetry : public WebHostTest {};

TEST_F(FailedPageRetry, RetriesAtOnceThenBacksOffAndRecoversWhenThePageLoads) {
  int port = lvtest::unusedLoopbackPort();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page.html";
  show(lv::campaign_view::buildWBViewWidget(lv::campaign_view::WebElement{url, {}, {}}));
  lv::LinuxWebViewState& state = element_->state();
  EXPECT_EQ(state.pageUrl(), url);
  EXPECT_EQ(state.sdkHost(), nullptr);

  // The first load fails and is retried at once.
  ASSERT_TRUE(runLoopUntil([&] { return state.retry().attempts == 1 && state.loadEnds() >= 2; }));
  EXPECT_TRUE(state.failed());
  EXPECT_TRUE(element_->noticeShown());
  EXPECT_EQ(state.lastLoadEnd().rfind(lv::kLoadFailedPrefix, 0), 0u);
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_EQ(logs_[0], std::make_pair(std::string("Web page connection failed; automatic retry active"),
                                     std::string("warning")));

  // Later retries come on 5-second ticks 5, 10, 20, 40 and then 60 seconds after the one before.
  std::vector<int> retryAt;
  int attempts = state.retry().attempts;
  for (int t = 5; t <= 200; t += 5) {
    int loads = state.loadEnds();
    time_.advance(Millis(5000));
    pumpLoop(20);
    if (state.retry().attempts != attempts) {
      attempts = state.retry().attempts;
      retryAt.push_back(t);
      ASSERT_TRUE(runLoopUntil([&] { return state.loadEnds() > loads; }));  // the retry failed too
    }
  }
  EXPECT_EQ(retryAt, (std::vector<int>{5, 15, 35, 75, 135, 195}));
  EXPECT_EQ(logs_.size(), 1u) << "a failure episode is logged once";

  // The server comes up: the next retry loads the page.
  LatePageServer server;
  ASSERT_TRUE(server.listen(port));
  for (int i = 0; i < 12 && state.failed(); ++i) {
    time_.advance(Millis(5000));
    runLoopUntil([&] { return !state.failed(); }, 300);
  }
  // A retry the last step started loads at the web engine's pace, which is real time.
  ASSERT_TRUE(runLoopUntil([&] { return !state.failed(); }, 20000));
  EXPECT_EQ(state.lastLoadEnd(), url);
  EXPECT_FALSE(element_->noticeShown());
  EXPECT_EQ(state.retry().attempts, 0);
  ASSERT_EQ(logs_.size(), 2u);
  EXPECT_EQ(logs_[1], std::make_pair(std::string("Web page recovered"), std::string("info")));

  // A later failure is retried at once again (without a tick), and the page is back.
  waitFor(state.controller().loadUrl("http://127.0.0.1:" + std::to_string(lvtest::unusedLoopbackPort()) + "/"));
  ASSERT_TRUE(runLoopUntil([&] { return logs_.size() >= 4; }));
  EXPECT_EQ(logs_[2].first, "Web page connection failed; automatic retry active");
  EXPECT_EQ(logs_[3].first, "Web page recovered");
  EXPECT_EQ(state.lastLoadEnd(), url);
  EXPECT_EQ(state.retry().attempts, 0);
}

TEST_F(FailedPageRetry, ALocalHtmlFileIsShownFromItsFolderWithoutSdk) {
  std::string path = page("item.html", "<html><head><title>local</title></head><body>local page</body></html>");
  show(lv::campaign_view::buildWBViewWidget(lv::campaign_view::WebElement{path, {}, {}}));
  ASSERT_TRUE(waitForLoads(1));
  EXPECT_EQ(element_->state().lastLoadEnd(), "lumenvia-local://media-cache/item.html");
  EXPECT_FALSE(element_->state().failed());
  EXPECT_EQ(element_->state().sdkHost(), nullptr);
  EXPECT_EQ(lv::campaign_view::wbViewWidgetUrl("https://x.example/a.html"), "https://x.example/a.html");
  EXPECT_EQ(lv::campaign_view::wbViewWidgetUrl("http://x.example/"), "http://x.example/");

  // Another url on the same element loads that page.
  std::string other = page("other.html", "<html><body>other</body></html>");
  element_->setUrl(localUrl(other));
  ASSERT_TRUE(waitForLoads(2));
  EXPECT_EQ(element_->state().lastLoadEnd(), localUrl(other));
}

}  // namespace
}  // namespace lvtest
