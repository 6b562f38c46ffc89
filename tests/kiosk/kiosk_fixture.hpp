// A kiosk runtime of its own in a temporary HOME, on virtual time, against the CMS simulator
// over TLS (runtime documents under /media/, status and approvals under kiosk-runtime/).
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/time_format.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "support/cms_fixture.hpp"
#include "support/temp_home.hpp"
#include "utils/debug_log.hpp"

namespace kiosktest {

using lv::json;

class KioskRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LUMENVIA_KIOSK_WEB_BASE", "https://kiosk.test", 1);
    lv::resetDebugLogForTests();
    lvsim::CmsStackOptions options;
    options.connectMqtt = false;
    env = std::make_unique<lvtest::CmsEnvironment>(options);
    kiosk = std::make_unique<lv::KioskCampaignService>(lv::KioskCache::standard());
  }
  void TearDown() override {
    if (kiosk) {
      kiosk->dispose();
      // Let a pass or post that is still on the wire end before the runtime goes.
      lvtest::pumpLoop(50);
      kiosk.reset();
    }
    env.reset();
    unsetenv("LUMENVIA_KIOSK_WEB_BASE");
  }

  lvsim::CmsServer& cms() { return env->cms(); }

  // A runtime document served by the simulator for the version.
  std::string serveDocument(const std::string& versionId) {
    json doc{{"version_id", versionId}, {"document", {{"schemaVersion", 1}}}};
    cms().media().addFile(versionId + ".json", doc.dump());
    return cms().mediaUrl(versionId + ".json");
  }
  json campaign(const std::string& id, const std::string& version, json schedule = json::object(),
                const std::string& source = "player", std::string url = "") {
    if (url.empty()) url = serveDocument(version);
    return json{{"campaign_id", id}, {"name", id},      {"version_id", version}, {"version_no", 1},
                {"published_at", "2025-01-01"}, {"url", url}, {"schedule", schedule}, {"source", source}};
  }
  static std::string scheduleMessage(std::vector<json> campaigns, json extra = json::object()) {
    json data = extra;
    data["campaigns"] = campaigns;
    return json{{"action", "kiosk_schedule"}, {"data", data}}.dump();
  }
  // Hands a message over and waits (in real time) until it is applied.
  void deliver(const std::string& text) { lvtest::waitFor(kiosk->handleMessage(lv::shareText(text)), 30000); }

  // The kiosk lines of the debug log, without time and tag.
  static std::vector<std::string> lines() {
    std::vector<std::string> out;
    auto text = lv::readFileText(lv::debugLogPath());
    if (!text) return out;
    size_t pos = 0;
    while (pos < text->size()) {
      size_t end = text->find('\n', pos);
      if (end == std::string::npos) end = text->size();
      std::string line = text->substr(pos, end - pos);
      auto tag = line.find(" [Kiosk] ");
      if (tag != std::string::npos) out.push_back(line.substr(tag + 9));
      pos = end + 1;
    }
    return out;
  }
  static size_t count(const std::string& line) {
    size_t n = 0;
    for (const auto& l : lines()) n += l == line;
    return n;
  }
  static size_t countContaining(const std::string& part) {
    size_t n = 0;
    for (const auto& l : lines()) n += l.find(part) != std::string::npos;
    return n;
  }
  bool waitForLine(const std::string& part, size_t n = 1, int ms = lvtest::kEventBoundMs) {
    return lvtest::runLoopUntil([&] { return countContaining(part) >= n; }, ms);
  }
  // Moves virtual time on in 1-second steps, letting network replies in between.
  void advance(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      time.advance(lv::Millis(1000));
      drainLoop();
    }
  }
  static void drainLoop() {
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  }
  size_t statusPosts(const std::string& state) {
    size_t n = 0;
    for (const auto& r : cms().kiosk().statusReports()) n += r.body.value("state", "") == state;
    return n;
  }

  lvtest::TempHome home;
  lvtest::VirtualTime time;
  std::unique_ptr<lvtest::CmsEnvironment> env;
  std::unique_ptr<lv::KioskCampaignService> kiosk;
};

}  // namespace kiosktest
