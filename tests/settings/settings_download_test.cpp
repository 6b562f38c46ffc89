// Downloads of the settings store against a local HTTPS server: the custom logo and the
// off-hours media.

#include "core/crypto.hpp"
#include "settings_fixture.hpp"
#include "support/offscreen_shots.hpp"
#include "support/tls_server.hpp"

using lv::ordered_json;
using lvtest::TlsTestServer;

namespace {

std::string pngBytes() { return lvtest::solidPngBytes({0x33, 0x66, 0xcc}, 4, 4); }

class SettingsDownloads : public lvtest::SettingsTest {
 protected:
  lvtest::TrustCa trust{lvtest::testPki().caFile};
  TlsTestServer server;
  std::string png = pngBytes();

  std::string logoFile() { return lv::Paths::get().stateDir + "/custom-logo"; }
  ordered_json logo(const std::string& path) {
    ordered_json settings;
    settings["logo"] = ordered_json{{"url", server.url(path)}};
    return settings;
  }
  void offHoursContent(const std::string& url, const std::string& kind = "") {
    ordered_json content{{"url", url}};
    if (!kind.empty()) content["kind"] = kind;
    ordered_json settings;
    settings["working_schedule"] = ordered_json{{"type", "custom"},
                                                {"schedule", ordered_json::parse(R"([{"from":"09:00","to":"17:00"}])")},
                                                {"off_hours", ordered_json{{"mode", "content"}, {"content", content}}}};
    apply(settings);
  }
};

TEST_F(SettingsDownloads, LogoIsCheckedAndStored) {
  server.on("/logo.png", [&](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 200, png, "image/png"); });
  server.on("/big.png", [&](SoupServerMessage* msg, const std::string&) {
    server.stream(msg, lvtest::StreamSpec{.total = 3 * 1024 * 1024});
  });
  server.on("/missing.png", [](SoupServerMessage* msg, const std::string&) { TlsTestServer::reply(msg, 404, "gone"); });
  server.on("/page.png", [](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, "<html>not a picture</html>", "text/html");
  });
  startStore();
  int notified = 0;
  lv::ListenerHandle listener(*config, [&] { ++notified; });

  apply(logo("/logo.png"));
  EXPECT_EQ(result("logo")["status"], "applied");
  EXPECT_EQ(lv::readFileText(logoFile()), png);
  EXPECT_EQ(config->logoPath(), logoFile());
  EXPECT_EQ(config->logoGeneration, 1);
  EXPECT_GE(notified, 1);

  // Failures keep the earlier logo file and the earlier value.
  apply(logo("/big.png"));
  EXPECT_EQ(result("logo"), ordered_json::parse(R"({"status":"failed","message":"Bad state: Logo exceeds 2 MB"})"));
  apply(logo("/missing.png"));
  EXPECT_EQ(result("logo")["message"], "Bad state: Logo HTTP 404");
  apply(logo("/page.png"));
  EXPECT_EQ(result("logo")["status"], "failed");
  EXPECT_EQ(std::string(result("logo")["message"]).rfind("Logo is not an image", 0), 0u);
  EXPECT_EQ(lv::readFileText(logoFile()), png);
  EXPECT_EQ(config->values["logo"]["url"], server.url("/logo.png"));
  EXPECT_EQ(config->logoGeneration, 1);
  EXPECT_FALSE(lv::fileExists(logoFile() + ".download"));
}

TEST_F(SettingsDownloads, AStalledLogoHostCannotHoldUpLaterSettings) {
  server.on("/slow.png", [&](SoupServerMessage* msg, const std::string&) {
    server.stream(msg, lvtest::StreamSpec{.total = 100000, .stallAfter = 4096});
  });
  startStore();
  auto stalled = config->apply(logo("/slow.png"));
  auto later = config->apply(ordered_json::parse(R"({"touch_feedback": true})"));
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return server.hits("/slow.png") == 1; }));
  lvtest::pumpLoop(200);
  time.advance(lv::Millis(59000));
  lvtest::pumpLoop(100);
  EXPECT_FALSE(stalled.isDone());
  time.advance(lv::Millis(1000));
  ordered_json ack = lvtest::waitFor(later);
  EXPECT_TRUE(stalled.isDone());
  EXPECT_EQ(ack["results"]["logo"]["status"], "failed");
  EXPECT_EQ(ack["results"]["touch_feedback"]["status"], "applied");
}

TEST_F(SettingsDownloads, OffHoursMediaIsDownloadedOncePerUrl) {
  server.on("/night.mp4", [](SoupServerMessage* msg, const std::string&) {
    TlsTestServer::reply(msg, 200, "video bytes", "video/mp4");
  });
  startStore();
  setNow(2026, 1, 5, 20, 0);
  int notified = 0;
  lv::ListenerHandle listener(*config, [&] { ++notified; });
  std::string url = server.url("/night.mp4");
  offHoursContent(url);
  EXPECT_EQ(config->offHoursMode, "content");
  EXPECT_EQ(config->offHoursUrl, url);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return config->offHoursMediaPath.has_value(); }));
  EXPECT_EQ(*config->offHoursMediaPath, lv::LinuxConfiguration::offHoursFileFor(url));
  EXPECT_EQ(lv::readFileText(*config->offHoursMediaPath), "video bytes");
  EXPECT_TRUE(config->offHoursMediaIsVideo);
  EXPECT_GE(notified, 2);  // the schedule change, then the media
  ticks(8);
  EXPECT_EQ(server.hits("/night.mp4"), 1);

  // Kept on disk: a restart uses the file without fetching it again.
  listener.reset();
  startStore();
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return config->offHoursMediaPath.has_value(); }));
  EXPECT_EQ(server.hits("/night.mp4"), 1);
}

TEST_F(SettingsDownloads, AFailedOffHoursDownloadIsTriedAgain) {
  int answers = 0;
  server.on("/poster", [&](SoupServerMessage* msg, const std::string&) {
    if (++answers == 1)
      TlsTestServer::reply(msg, 503, "busy");
    else
      TlsTestServer::reply(msg, 200, png, "image/png");
  });
  startStore();
  setNow(2026, 1, 5, 20, 0);
  offHoursContent(server.url("/poster"), "Image");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return logged("Off-hours content could not be downloaded: Bad state: HTTP 503", "warning"); }));
  EXPECT_EQ(config->offHoursMediaPath, std::nullopt);
  ticks(3);
  lvtest::pumpLoop(100);
  EXPECT_EQ(answers, 1);  // not at once
  // About a minute after the failure it is fetched again (each tick is given the real time
  // the exchange needs before virtual time moves on).
  for (int i = 0; i < 4 && answers < 2; ++i) {
    ticks(1);
    lvtest::runLoopUntil([&] { return answers == 2; }, 1000);
  }
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return config->offHoursMediaPath.has_value(); }));
  EXPECT_EQ(answers, 2);
  EXPECT_FALSE(config->offHoursMediaIsVideo);
}

TEST(OffHoursFile, NamesKeepUrlsWithTheSameTailApart) {
  lvtest::TempHome home;
  std::string tail = "/" + std::string(200, 'x') + "/night.mp4";
  std::string a = "https://a.example" + tail, b = "https://b.example" + tail;
  std::string fileA = lv::LinuxConfiguration::offHoursFileFor(a), fileB = lv::LinuxConfiguration::offHoursFileFor(b);
  EXPECT_NE(fileA, fileB);
  // The encoded tail is the same for both; only the hash of the whole URL tells them apart.
  EXPECT_EQ(fileA.substr(fileA.size() - 120), fileB.substr(fileB.size() - 120));
  EXPECT_EQ(lv::parentDir(fileA), lv::Paths::get().stateDir + "/off-hours");
  // A short URL keeps its whole URL-safe encoding, without padding.
  std::string shortName = lv::LinuxConfiguration::offHoursFileFor("https://c.example/a?~~~");
  std::string base = shortName.substr(shortName.rfind('/') + 1);
  EXPECT_EQ(base.substr(17), "aHR0cHM6Ly9jLmV4YW1wbGUvYT9-fn4");
  EXPECT_EQ(base.substr(0, 17), lv::sha256Hex("https://c.example/a?~~~").substr(0, 16) + "-");
}

}  // namespace
