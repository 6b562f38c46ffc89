// The setup page in a real browser: headless Chromium opens it from the player's server, picks
// a network, types the password and presses Connect; the join reaches the network helper with
// the password on its standard input.
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "hotspot/hotspot_fixture.hpp"
#include "platform/process_runner.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class SetupPageBrowserTest : public lvtest::HotspotTest {
 protected:
  // Runs the page driver and returns what it saw of the page.
  json drive(const std::string& network, const std::string& password) {
    lv::ProcessRequest request;
    request.argv = {"python3", lvtest::sourceDir() + "/tests/hotspot/drive_setup_page.py", hotspot().hotspot->url(),
                    network, password, home->path("chromium-profile")};
    request.timeout = lv::Millis(160'000);
    auto run = lv::launch(lv::ProcessRunner::instance().run(std::move(request)));
    EXPECT_TRUE(lvtest::settleFollowing(*time, [&] { return run.isDone(); }, 150'000)) << "the browser did not finish";
    if (!run.isDone() || run.error()) return json{{"error", "no result"}};
    const lv::ProcessResult& result = *run.state()->value;
    EXPECT_EQ(result.exitCode, 0) << result.stderrText;
    auto answer = lv::parseJson(result.stdoutText);
    EXPECT_TRUE(answer) << result.stdoutText << result.stderrText;
    return answer ? *answer : json{{"error", result.stdoutText}};
  }
};

TEST_F(SetupPageBrowserTest, APhoneJoinsTheVenuesWifiThroughThePage) {
  helperOpens(json{{"ssid", "Lumenvia-AB12"},
                   {"address", "127.0.0.1"},
                   {"port", port},
                   {"expires", lv::nowMillis() / 1000 + 900},
                   {"networks", json::array({{{"ssid", "<script>window.__injected=true</script>"}, {"security", "wpa"}},
                                             {{"ssid", "<img src=x onerror=\"window.__injected=true\">"}, {"security", "open"}},
                                             {{"ssid", "Venue Wi-Fi"}, {"security", "wpa"}},
                                             {{"ssid", "Staff"}, {"security", "enterprise"}}})}});
  openAccessPoint();

  json page = drive("Venue Wi-Fi", "s3cret pass!");
  ASSERT_FALSE(page.contains("error")) << page.dump();
  EXPECT_EQ(page["title"], "Lumenvia Wi-Fi setup");
  // Neighbours' names show as text; none of them became markup or ran.
  EXPECT_EQ(page["options"], json::array({"<script>window.__injected=true</script>",
                                          "<img src=x onerror=\"window.__injected=true\"> (open)", "Venue Wi-Fi",
                                          "Other network\u2026"}));
  EXPECT_EQ(page["scripts"], 1);
  EXPECT_EQ(page["images"], 0);
  EXPECT_EQ(page["injected"], false);
  EXPECT_EQ(page["violations"], json::array());
  EXPECT_EQ(page["nameFieldHidden"], true);
  EXPECT_EQ(page["typed"], true);
  EXPECT_EQ(page["status"], "Connecting to \"Venue Wi-Fi\". This setup network now closes. If the screen does not "
                            "come online within a minute, join Lumenvia-AB12 again and reload this page.");
  EXPECT_EQ(page["buttonDisabled"], true);

  // The join reaches the helper, the password on its standard input and nowhere else.
  ASSERT_TRUE(lvtest::settleFollowing(*time, [&] { return !helperRequests("wifi_add").empty() && !hotspot().hotspot; },
                                      30'000));
  auto joins = helperRequests("wifi_add");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0]["ssid"], "Venue Wi-Fi");
  EXPECT_EQ(joins[0]["password"], "s3cret pass!");
  EXPECT_EQ(joins[0]["hidden"], false);
  for (const auto& call : fakes->calls("pkexec"))
    for (const auto& argument : call) EXPECT_FALSE(lv::contains(argument, "s3cret"));
  for (const auto& [message, level] : logs) EXPECT_FALSE(lv::contains(message, "s3cret")) << message;
  EXPECT_FALSE(lv::contains(lv::readFileText(lv::LinuxNetwork::instance().jobFile()).value_or(""), "s3cret"));
  EXPECT_EQ(hotspot().phase, "connected");
  EXPECT_TRUE(helperRequests("hotspot_stop").empty());
}

}  // namespace
