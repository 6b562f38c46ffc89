// Hostile input through the real player program against the local CMS and broker: JSON nested
// far too deep (in lists and in objects), numbers beyond the range of a double, invalid UTF-8
// and values of the wrong kind at every level, on every topic the player subscribes, as a
// retained message waiting at connect, as the CMS's pairing answer and in the state files read
// at start. The player stays up, later good messages work, and each refusal is logged once.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "support/cms_fixture.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/temp_home.hpp"

namespace {

constexpr const char* kCode = "HST426";
constexpr const char* kTooDeep = "JSON nested deeper than 200 levels";
constexpr const char* kOverflow = "number overflow";
constexpr const char* kBadUtf8 = "ill-formed UTF-8";

std::string deepList(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }
std::string deepObject(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"a\":";
  return text + "1" + std::string(static_cast<size_t>(levels), '}');
}

struct Hostile {
  std::string name;
  std::string text;
  const char* refusal;  // the reader's refusal, or nullptr for JSON that readers meet
};

// The table, for the command topics; `tag` makes each content command's sync id its own.
std::vector<Hostile> commandCases(const std::string& tag) {
  return {
      {"deep list", deepList(100000), kTooDeep},
      {"deep object", deepObject(100000), kTooDeep},
      {"deep campaign", R"({"action":"publish_campaign","sync_id":"deep-)" + tag + R"(","data":)" + deepList(300) + "}",
       kTooDeep},
      {"one level too deep", R"({"action":"request_now_playing","x":)" + deepList(200) + "}", kTooDeep},
      {"number overflow", R"({"action":"request_now_playing","n":1e400})", kOverflow},
      {"huge integer", R"({"action":"request_now_playing","n":)" + std::string(400, '9') + "}", kOverflow},
      {"invalid UTF-8", "{\"action\":\"request_now_playing\",\"s\":\"\xff\xfe\"}", kBadUtf8},
      {"lone surrogate bytes", "{\"action\":\"request_now_playing\",\"s\":\"\xed\xa0\x80\"}", kBadUtf8},
      {"list at the top", R"([{"action":"request_now_playing"}])", nullptr},
      {"text at the top", R"("publish_campaign")", nullptr},
      {"action of the wrong kind", R"({"action":{"name":"publish_campaign"}})", nullptr},
      {"campaign data of the wrong kind", R"({"action":"publish_campaign","sync_id":"w1","data":5})", nullptr},
      {"campaign list of the wrong kind", R"({"action":"publish_campaign","sync_id":"w2","data":{"playerCampaigns":{}}})", nullptr},
      {"zones of the wrong kind",
       R"({"action":"publish_campaign","sync_id":"w3","data":{"playerCampaigns":[{"campaign_id":"c","zones":[{"mediaItems":"x"}]}]}})",
       nullptr},
      {"playlist of the wrong kind", R"({"action":"publish_playlist","data":{"playlists":[{"media":7}]}})", nullptr},
      {"attributes of the wrong kind", R"({"action":"update_player_attributes","data":{"attrs":[1,2],"removed":{}}})", nullptr},
      {"plugins of the wrong kind", R"({"action":"publish_player_plugins","data":{"plugins":"x"}})", nullptr},
      {"triggers of the wrong kind", R"({"action":"create_interactivity","sync_id":"w4","data":[5,[{}]]})", nullptr},
      {"on-demand of the wrong kind", R"({"action":"play_on_demand","data":{"campaign_id":[],"count":"x"}})", nullptr},
  };
}

std::vector<Hostile> kioskCases() {
  return {
      {"deep list", deepList(100000), kTooDeep},
      {"deep schedule", R"({"action":"kiosk_schedule","data":{"campaigns":)" + deepList(300) + "}}", kTooDeep},
      {"number overflow", R"({"action":"kiosk_schedule","data":{"campaigns":[],"n":-1e999}})", kOverflow},
      {"invalid UTF-8", "{\"action\":\"kiosk_schedule\",\"data\":{\"campaigns\":[],\"s\":\"\xc3\"}}", kBadUtf8},
      {"list at the top", R"([{"action":"clear_kiosk_campaign"}])", nullptr},
      {"data of the wrong kind", R"({"action":"kiosk_schedule","data":[1]})", nullptr},
  };
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

void writeFile(const std::string& path, const std::string& text) {
  lv::makeDirs(path.substr(0, path.rfind('/')));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class HostileInput : public lvtest::CmsFixture {
 protected:
  // The "content_synced" record with that sync id, at index `from` of what the CMS received or later.
  std::optional<nlohmann::json> ackFor(const std::string& syncId, size_t from = 0, int ms = 0) {
    std::optional<nlohmann::json> found;
    auto look = [&] {
      for (const auto& m : mqtt().actions(kCode, "content_synced", from)) {
        nlohmann::json record = m.json();
        if (record.is_object() && record.value("sync_id", "") == syncId) found = record;
      }
      return found.has_value();
    };
    if (ms > 0) env().waitUntil(look, ms); else look();
    return found;
  }
};

TEST_F(HostileInput, ThePlayerStaysUpLaterMessagesWorkAndEachRefusalIsLoggedOnce) {
  lvtest::PrivateDisplay display;
  ASSERT_TRUE(display.started());
  lvtest::TempHome home;
  const std::string state = home.path(".local/share/lumenvia-player");
  const std::string debugLogFile = state + "/lumenvia_debug.log";

  // State files read at start.
  writeFile(state + "/preferences.json", deepObject(100000));
  writeFile(state + "/attrs.json", deepList(100000));
  writeFile(state + "/kiosk/schedule.json", "{\"campaigns\":" + deepList(100000) + "}");

  // The CMS answers the first pairing check with a body nested too deep, then pairs the device.
  cms().pairing().setNextPlayerCode(kCode);
  cms().pairing().setAutoPairAfter(0);
  cms().script("player/connection/", lvsim::ScriptedAnswer::reply(200, deepList(100000)));

  // A retained message waits on the player's topic: at every start it arrives first.
  const std::string retained = R"({"action":"publish_campaign","sync_id":"retained-deep","data":)" + deepObject(50000) + "}";
  mqtt().publish(kCode, retained, 1, true);

  lvtest::PlayerProcess player(home.dir(), home.path("player.log"));
  ASSERT_TRUE(player.started());
  ASSERT_TRUE(waitForPlayerStatus(kCode, "online", 60000).has_value()) << readAll(home.path("player.log")).substr(0, 3000);
  ASSERT_TRUE(ackFor("retained-deep", 0, 20000).has_value());
  mqtt().publish(kCode, "", 1, true);  // clears the retained message

  // Every command topic, then the kiosk topic, each followed by a good message.
  const std::string code = kCode;
  const std::vector<std::string> commandTopics = {code, code + "/attrs", code + "/plugins", code + "/remote"};
  size_t expectedTooDeep = 1, expectedOverflow = 0, expectedBadUtf8 = 0;  // the retained one first
  for (const std::string& topic : commandTopics) {
    SCOPED_TRACE(topic);
    const size_t from = mqtt().mark();
    for (const Hostile& c : commandCases(std::to_string(&topic - &commandTopics[0]))) {
      mqtt().publish(topic, c.text, 1, false);
      if (c.refusal == kTooDeep) ++expectedTooDeep;
      if (c.refusal == kOverflow) ++expectedOverflow;
      if (c.refusal == kBadUtf8) ++expectedBadUtf8;
    }
    // A removal notice is answered "ok": the topic still takes good messages.
    const std::string probe = "probe-" + std::to_string(&topic - &commandTopics[0]);
    mqtt().publish(topic, R"({"action":"remove_content","sync_id":")" + probe + R"("})", 1, false);
    EXPECT_TRUE(ackFor(probe, from, 30000).has_value()) << "a good message after the table was lost";
    ASSERT_TRUE(player.running()) << "the player died on " << topic;
  }
  size_t unreadableKiosk = 0;
  for (const Hostile& c : kioskCases()) {
    mqtt().publish(code + "/kiosk", c.text, 1, false);
    ++unreadableKiosk;
  }
  mqtt().publish(code + "/kiosk", R"({"action":"clear_kiosk_campaign"})", 1, false);
  EXPECT_TRUE(env().waitUntil([&] { return count(readAll(debugLogFile), "schedule cleared") >= 1; }, 20000));

  // A good campaign is still taken in and acknowledged.
  size_t before = mqtt().mark();
  const std::string syncId = mqtt().publishCampaign(kCode, nlohmann::json{{"playerCampaigns", nlohmann::json::array()}});
  auto ack = ackFor(syncId, before, 30000);
  ASSERT_TRUE(ack.has_value());
  EXPECT_NE(ack->value("status", ""), "error") << ack->dump();
  ASSERT_TRUE(player.running());

  // Content commands refused unread were acknowledged as failed, with the refusal.
  for (const std::string& id : {std::string("retained-deep"), std::string("deep-0"), std::string("deep-1"),
                                std::string("deep-2"), std::string("deep-3")}) {
    SCOPED_TRACE(id);
    std::optional<nlohmann::json> record = ackFor(id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->value("status", ""), "error");
    EXPECT_NE(record->value("error", "").find(kTooDeep), std::string::npos) << record->dump();
  }

  // Each refusal left one line in the debug log; the state files and the pairing answer each once.
  // The player writes its debug log in its own time: wait until every line is there.
  std::string log;
  env().waitUntil([&] {
    log = readAll(debugLogFile);
    return count(log, kTooDeep) >= expectedTooDeep && count(log, kOverflow) >= expectedOverflow &&
           count(log, kBadUtf8) >= expectedBadUtf8 && count(log, "ignored an unreadable kiosk message") >= unreadableKiosk &&
           count(log, "unreadable store") >= 1;
  }, lvtest::kEventBoundMs);
  EXPECT_EQ(count(log, kTooDeep), expectedTooDeep) << log.substr(0, 4000);
  EXPECT_EQ(count(log, kOverflow), expectedOverflow);
  EXPECT_EQ(count(log, kBadUtf8), expectedBadUtf8);
  EXPECT_EQ(count(log, "ignored an unreadable kiosk message"), unreadableKiosk);
  EXPECT_EQ(count(log, "unreadable store"), 1u);
  const std::string console = readAll(home.path("player.log"));
  EXPECT_GE(count(console, kTooDeep), 1u) << "the refused pairing answer left no line";
}

}  // namespace
