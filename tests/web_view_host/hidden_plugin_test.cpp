// A hidden plugin page inside its wrapper: SDK hello, attributes and error reports, and when its
// page is loaded again.
#include "services/app_sdk.hpp"
#include "services/linux_plugins.hpp"
#include "services/player_attributes.hpp"
#include "support/tls_server.hpp"
#include "widgets/linux_plugin_host.hpp"
#include "web_view_host/web_host_fixture.hpp"

namespace lvtest {
namespace {

constexpr const char* kPlugin = R"(<html><body><script>
window.addEventListener('message', function (e) {
  if (e.data && e.data.type === 'welcome')
    parent.postMessage({source: 'lumenvia-plugin', type: 'attributes', payload: {weather: e.data.state.size.width + 'x' + e.data.state.size.height + ':' + e.data.state.playbackInfo.reason.type}}, '*');
});
// One message per title: the engine reports only the last of titles set in one go.
parent.postMessage({source: 'lumenvia-plugin', type: 'log', payload: {level: 'warning', message: 'quiet'}}, '*');
setTimeout(function () {
  parent.postMessage({source: 'lumenvia-plugin', type: 'log', payload: {level: 'error', message: new Array(401).join('e')}}, '*');
}, 150);
setTimeout(function () { parent.postMessage({__lumenvia: 1, type: 'hello'}, '*'); }, 300);
</script></body></html>)";

TEST(PluginSpecList, EntriesAreCheckedAndTheFirstOfAnIdWins) {
  auto specs = lv::PluginSpec::listFrom(lv::json::parse(R"({"plugins":[
    {"instance_id":"a","url":"https://p.example/a","version":3},
    {"instance_id":"a","url":"https://p.example/other"},
    {"instance_id":"b","url":"ftp://p.example/b"},
    {"url":"https://p.example/c"}, 5,
    {"instance_id":"d","url":"http://p.example/d"},
    {"instance_id":"e","url":"httpx://p.example/e"},
    {"instance_id":"f","url":"http:p.example"},
    {"instance_id":"g","url":"https://"},
    {"instance_id":"h","url":"HTTPS://p.example/h"}]})"));
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0], (lv::PluginSpec{"a", "https://p.example/a", "3"}));
  EXPECT_EQ(specs[1], (lv::PluginSpec{"d", "http://p.example/d", ""}));
  EXPECT_EQ(specs[2], (lv::PluginSpec{"h", "HTTPS://p.example/h", ""}));
  EXPECT_TRUE(lv::PluginSpec::listFrom(lv::json::parse(R"({"plugins":{}})")).empty());
  EXPECT_FALSE(lv::LinuxPlugins::parseTitle("lqp:1:[1]").has_value());
  EXPECT_EQ(*lv::LinuxPlugins::parseTitle(R"(lqp:2:{"type":"x"})"), (lv::json{{"type", "x"}}));
}

class HiddenPlugin : public WebHostTest {};

TEST_F(HiddenPlugin, APluginGreetsSetsAttributesAndReportsErrors) {
  TlsTestServer server;
  server.on("/plugin", [](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, kPlugin, "text/html"); });
  auto& plugins = lv::LinuxPlugins::instance();
  plugins.resetForTests();
  lv::PlayerAttributes::instance().clear();
  std::vector<std::string> sent;
  plugins.publish = [&](const std::string& t) { sent.push_back(t); };
  plugins.isConnected = [] { return true; };
  GtkWidget* host = lv::makeView<lv::LinuxPluginHost>(gtk_label_new("signage"));
  gtk_container_add(GTK_CONTAINER(window_), host);
  gtk_widget_show_all(window_);
  plugins.update(lv::json{{"plugins", {{{"instance_id", "wx"}, {"url", server.httpUrl("/plugin")}}}}});

  ASSERT_TRUE(runLoopUntil([&] { return lv::PlayerAttributes::instance().find("weather") != nullptr; }, lvtest::kEventBoundMs));
  EXPECT_EQ(lv::PlayerAttributes::instance().find("weather")->value, "1x1:plugin");
  EXPECT_EQ(lv::PlayerAttributes::instance().find("weather")->source, "wx");
  EXPECT_EQ(plugins.lastAckedSdkId["wx"], 4) << "the two log messages, the hello and the attributes, numbered in one outbox";
  ASSERT_EQ(sent.size(), 1u);
  lv::json error = lv::json::parse(sent[0]);
  EXPECT_EQ(error["log"], "Plugin error");
  EXPECT_EQ(error["name"].get<std::string>().size(), 300u);

  time_.advance(lv::Millis(5000));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(lv::json::parse(sent[1]),
            lv::json::parse(R"({"action":"player_attributes","sender":"player","instance_id":"wx","attrs":{"weather":"1x1:plugin"}})"));

  plugins.update(lv::json{{"plugins", lv::json::array()}});
  EXPECT_TRUE(plugins.hosts.empty());
  gtk_widget_destroy(host);
  plugins.resetForTests();
  plugins.publish = nullptr;
  plugins.isConnected = nullptr;
}

// Another site speaks as the plugin twice: from a frame inside the plugin page, and after the
// plugin's own frame was led away to it. Neither is heard; the plugin itself still is.
TEST_F(HiddenPlugin, OnlyThePluginsOwnFrameAndOriginAreHeard) {
  TlsTestServer server;
  TlsTestServer other;
  const std::string intruder = R"(<html><body><script>
var to = window.parent === window.top ? window.parent : window.top;
to.postMessage({source: 'lumenvia-plugin', type: 'attributes', payload: {intruder: 'yes'}}, '*');
to.postMessage({__lumenvia: 1, type: 'hello'}, '*');
</script></body></html>)";
  other.on("/nested", [&](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, intruder, "text/html"); });
  other.on("/away", [&](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, intruder, "text/html"); });
  const std::string plugin = R"(<html><body><script>
var nested = document.createElement('iframe');
nested.src = ')" + other.httpUrl("/nested") + R"(';
document.body.appendChild(nested);
setTimeout(function () { parent.postMessage({source: 'lumenvia-plugin', type: 'attributes', payload: {legit: 'yes'}}, '*'); }, 600);
setTimeout(function () { location.href = ')" + other.httpUrl("/away") + R"('; }, 900);
</script></body></html>)";
  server.on("/plugin", [&](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, plugin, "text/html"); });
  auto& plugins = lv::LinuxPlugins::instance();
  plugins.resetForTests();
  lv::PlayerAttributes::instance().clear();
  GtkWidget* host = lv::makeView<lv::LinuxPluginHost>(gtk_label_new("signage"));
  gtk_container_add(GTK_CONTAINER(window_), host);
  gtk_widget_show_all(window_);
  plugins.update(lv::json{{"plugins", {{{"instance_id", "p"}, {"url", server.httpUrl("/plugin")}}}}});

  ASSERT_TRUE(runLoopUntil([&] { return lv::PlayerAttributes::instance().find("legit") != nullptr; }, lvtest::kEventBoundMs));
  ASSERT_TRUE(runLoopUntil([&] { return other.hits("/away") > 0; }, lvtest::kEventBoundMs));
  ASSERT_TRUE(runLoopUntil([&] { return other.hits("/nested") > 0; }, lvtest::kEventBoundMs));
  pumpLoop(1500);  // what the foreign pages would send meanwhile
  EXPECT_EQ(other.hits("/nested"), 1);
  EXPECT_EQ(lv::PlayerAttributes::instance().find("intruder"), nullptr);
  EXPECT_EQ(plugins.lastAckedSdkId.count("p") ? plugins.lastAckedSdkId["p"] : 0, 2)
      << "only the plugin's own message and the notice of refused ones are numbered: a foreign hello was taken";
  EXPECT_FALSE(plugins.hosts.at("p")->greeted);
  // The plugin's own frame speaking from the other site is told once.
  size_t refusals = 0;
  for (const auto& [message, level] : logs_) refusals += message.rfind("Plugin p: messages refused from http://127.0.0.1:", 0) == 0;
  EXPECT_EQ(refusals, 1u);

  gtk_widget_destroy(host);
  plugins.resetForTests();
}

// The page loads again when the version or the URL changes and once a day; the same list
// again leaves it as it is.
TEST_F(HiddenPlugin, APluginPageReloadsOnANewVersionOrUrlAndOnceADay) {
  TlsTestServer server;
  const std::string page = "<html><body>plugin</body></html>";
  server.on("/a", [&](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, page, "text/html"); });
  server.on("/b", [&](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, page, "text/html"); });
  auto& plugins = lv::LinuxPlugins::instance();
  plugins.resetForTests();
  GtkWidget* host = lv::makeView<lv::LinuxPluginHost>(gtk_label_new("signage"));
  gtk_container_add(GTK_CONTAINER(window_), host);
  gtk_widget_show_all(window_);
  auto list = [&](const std::string& path, const std::string& version) {
    return lv::json{{"plugins", {{{"instance_id", "p"}, {"url", server.httpUrl(path)}, {"version", version}}}}};
  };
  auto loads = [&] { return std::make_pair(server.hits("/a"), server.hits("/b")); };
  auto settle = [&](std::pair<int, int> want) {
    EXPECT_TRUE(runLoopUntil([&] { return loads() == want; }, lvtest::kEventBoundMs));
    pumpLoop(500);  // and nothing more comes
    EXPECT_EQ(loads(), want);
  };

  plugins.update(list("/a", "1"));
  settle({1, 0});
  plugins.update(list("/a", "1"));
  settle({1, 0});
  plugins.update(list("/a", "2"));
  settle({2, 0});
  plugins.update(list("/b", "2"));
  settle({2, 1});
  time_.advance(std::chrono::hours(23));
  settle({2, 1});
  time_.advance(std::chrono::hours(1));
  settle({2, 2});
  time_.advance(std::chrono::hours(24));
  settle({2, 3});

  gtk_widget_destroy(host);
  plugins.resetForTests();
}

}  // namespace
}  // namespace lvtest
