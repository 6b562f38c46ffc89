// The page SDK controller with pages stood in by hosts that record the scripts run in them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json_decoding.hpp"
#include "services/app_sdk.hpp"
#include "services/linux_plugins.hpp"
#include "services/player_attributes.hpp"
#include "support/temp_home.hpp"
#include "utils/debug_log.hpp"

namespace {

using lv::json;
using lv::Millis;
using lv::ordered_json;

constexpr const char* kReceivePrefix = "window.__lumenviaSdk && window.__lumenviaSdk.receive(";

// A page: every script the player runs in it, decoded back into the SDK messages it carries.
struct FakePage {
  lv::AppSdkHostPtr host = std::make_shared<lv::AppSdkHost>();
  std::vector<std::string> scripts;
  std::vector<std::pair<long long, bool>> stops;

  explicit FakePage(const std::string& id) {
    host->instanceId = id;
    host->runJs = [this](const std::string& s) { scripts.push_back(s); };
    host->playback = [] {
      lv::AppPlayback p;
      p.campaignId = "c-1";
      p.campaignName = "Lobby";
      p.duration = 15;
      p.reasonType = "time";
      p.reasonTime = lv::WallTime(std::chrono::seconds(1'800'000'123));
      return p;
    };
    host->size = [] { return std::optional<lv::AppSdkSize>(lv::AppSdkSize{719.6, 1280.4}); };
    host->visible = [] { return true; };
    host->stop = [this](long long v, bool f) { stops.emplace_back(v, f); };
  }
  std::vector<ordered_json> received() const {
    std::vector<ordered_json> out;
    for (const auto& s : scripts) {
      EXPECT_EQ(s.rfind(kReceivePrefix, 0), 0u) << s;
      EXPECT_EQ(s.back(), ')');
      std::string literal = s.substr(std::string(kReceivePrefix).size());
      literal.pop_back();
      out.push_back(ordered_json::parse(json::parse(literal).get<std::string>()));
    }
    return out;
  }
  ordered_json last() const { return received().back(); }
};

class AppSdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller().resetForTests();
    lv::PlayerAttributes::instance().clear();
  }
  void TearDown() override {
    controller().resetForTests();
    lv::PlayerAttributes::instance().clear();
  }
  static lv::AppSdkController& controller() { return lv::AppSdkController::instance(); }
  void send(FakePage& page, const std::string& text) { controller().onPageMessage(*page.host, text); }
  void call(FakePage& page, const std::string& method, const json& args, std::optional<long long> id = std::nullopt) {
    json m = {{"__lumenvia", 1}, {"type", "call"}, {"method", method}, {"args", args}};
    if (id) m["id"] = *id;
    controller().onPageMessage(*page.host, m);
  }
  void installEnvironment() {
    lv::AppSdkEnvironment env;
    env.playerId = [] { return "1044"; };
    env.playerName = [] { return "Lobby screen"; };
    env.playerVersion = [] { return "2.1.0"; };
    env.tags = [] { return std::vector<std::string>{"north"}; };
    env.location = [this] { return location; };
    env.publish = [this](const ordered_json& m) { published.push_back(m); };
    env.isConnected = [this] { return connected; };
    env.stopCurrentCampaign = [this] { ++campaignStops; };
    env.triggerInteractivity = [this](const std::string& name, const json&) {
      triggered.push_back(name);
      return name == "promo";
    };
    controller().environment = env;
  }
  std::vector<ordered_json> publishedAction(const std::string& action) const {
    std::vector<ordered_json> out;
    for (const auto& m : published)
      if (m["action"] == action) out.push_back(m);
    return out;
  }

  lvtest::TempHome home_;
  lvtest::VirtualTime time_;
  json location;
  bool connected = true;
  int campaignStops = 0;
  std::vector<std::string> triggered;
  std::vector<ordered_json> published;
};

TEST_F(AppSdkTest, HelloIsAnsweredWithAWelcomeDescribingThePageAndThePlayer) {
  installEnvironment();
  location = {{"lat", 48.5}, {"lng", 2.25}, {"src", "gps"}};
  lv::PlayerAttributes::instance().setFromPlugin("manual", {{"floor", "3"}});
  FakePage page("wa-1");
  controller().registerHost(page.host);
  send(page, R"({"__lumenvia":1,"type":"hello"})");
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_TRUE(page.host->greeted);
  ordered_json w = page.last();
  std::vector<std::string> keys;
  for (auto it = w.begin(); it != w.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "platform", "playerVersion", "methods", "state", "__lumenvia"}));
  EXPECT_EQ(w["type"], "welcome");
  EXPECT_EQ(w["platform"], "linux");
  EXPECT_EQ(w["playerVersion"], "2.1.0");
  EXPECT_EQ(w["methods"].size(), 10u);
  EXPECT_NE(std::find(w["methods"].begin(), w["methods"].end(), "getCurrentPosition"), w["methods"].end());
  const ordered_json& state = w["state"];
  EXPECT_EQ(state["visible"], true);
  EXPECT_EQ(state["size"], ordered_json::parse(R"({"width":1280,"height":720})"));
  EXPECT_EQ(state["attrs"], ordered_json::parse(R"({"floor":"3"})"));
  EXPECT_EQ(state["playbackInfo"]["reason"], ordered_json::parse(R"({"type":"time","timestamp":1800000123})"));
  EXPECT_EQ(state["playbackInfo"]["campaign"],
            ordered_json::parse(R"({"id":"c-1","name":"Lobby","duration":15,"tags":[],"attrs":{}})"));
  EXPECT_EQ(state["playbackInfo"]["player"],
            ordered_json::parse(R"({"id":"1044","name":"Lobby screen","version":"2.1.0","tags":["north"],"attrs":{}})"));
  EXPECT_EQ(state["position"]["coords"]["latitude"], 48.5);
  EXPECT_EQ(state["position"]["coords"]["longitude"], 2.25);
  EXPECT_TRUE(state["position"]["coords"]["speed"].is_null());
  EXPECT_EQ(state["position"]["timestamp"], lv::nowMillis());

  // A second hello gets a new welcome; without an environment the player fields are empty.
  controller().environment.reset();
  send(page, R"({"__lumenvia":1,"type":"hello"})");
  EXPECT_EQ(page.last()["playerVersion"], "");
  EXPECT_EQ(page.last()["state"]["playbackInfo"]["player"]["tags"], ordered_json::array());
  EXPECT_FALSE(page.last()["state"].contains("position"));
}

TEST_F(AppSdkTest, MalformedOrUnmarkedMessagesAreDroppedSilently) {
  FakePage page("wa-1");
  for (const char* text : {"not json", "[1,2]", R"({"type":"hello"})", R"({"__lumenvia":2,"type":"hello"})",
                           R"({"__lumenvia":"1","type":"hello"})", R"({"__lumenvia":1,"type":"bye"})"})
    send(page, text);
  EXPECT_TRUE(page.scripts.empty());
  EXPECT_FALSE(page.host->greeted);
}

// What pages send through the posted channel, the web-app title channel and the plugin title
// channel: hostile texts leave one debug-log line each, and later good messages still work.
TEST_F(AppSdkTest, HostileTextsFromPagesAreRefusedOnceEachAndLaterMessagesWork) {
  auto deep = [](const std::string& open, const std::string& leaf, const std::string& close, int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += leaf;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
  };
  struct Hostile {
    std::string text;
    const char* refusal;
  };
  const Hostile table[] = {
      {deep("[", "", "]", 100000), "JSON nested deeper than 200 levels"},
      {deep("{\"a\":", "1", "}", 100000), "JSON nested deeper than 200 levels"},
      {R"({"__lumenvia":1,"type":"call","id":1,"method":"setPlayerAttributes","args":[)" + deep("[", "", "]", 201) + "]}",
       "JSON nested deeper than 200 levels"},
      {R"({"__lumenvia":1,"type":"call","id":1e400})", "number overflow"},
      {"{\"__lumenvia\":1,\"type\":\"\xff\"}", "ill-formed UTF-8"},
  };
  FakePage page("wa-1");
  auto& plugins = lv::LinuxPlugins::instance();
  for (const Hostile& h : table) {
    send(page, h.text);
    const std::string list = R"([{"i":1,"m":)" + h.text + "}]";
    EXPECT_TRUE(lv::titleHostMessages("lqa:1:" + list).empty());
    plugins.onTitle("plugin-1", "lqp:1:" + h.text);
  }
  // Wrong kinds at every level are met without a refusal of the reader.
  for (const char* text : {R"({"__lumenvia":1,"type":"call","method":["x"],"args":{"a":1},"id":"7"})",
                           R"({"__lumenvia":1,"type":{"t":1}})", R"([[{"__lumenvia":1}]])",
                           R"({"type":"attributes","payload":[{"k":1}],"sdk":{"i":1}})"}) {
    send(page, text);
    plugins.onTitle("plugin-1", std::string("lqp:1:") + text);
  }
  EXPECT_TRUE(page.scripts.empty());

  // Later good messages work on every channel.
  send(page, R"({"__lumenvia":1,"type":"hello"})");
  EXPECT_TRUE(page.host->greeted);
  auto messages = lv::titleHostMessages(R"(lqa:2:[{"i":2,"m":{"__lumenvia":1,"type":"hello"}}])");
  ASSERT_EQ(messages.size(), 1u);
  plugins.onTitle("plugin-1", R"(lqp:2:{"type":"attributes","payload":{"door":"open"}})");
  // The plugin's long titles are read off the main loop, and the short one after them waits its turn.
  EXPECT_TRUE(lvtest::runLoopUntil([] { return lv::PlayerAttributes::instance().find("door") != nullptr; }));
  EXPECT_EQ(lv::PlayerAttributes::instance().plainValues().value("door", ""), "open");

  // One line per refusal and channel (posted text, web-app title, plugin title).
  lvtest::waitFor(lv::debugLog("test", "end"));
  std::ifstream in(lv::debugLogPath());
  std::stringstream log;
  log << in.rdbuf();
  for (const char* reason : {"JSON nested deeper than 200 levels", "number overflow", "ill-formed UTF-8"}) {
    size_t expected = 0, found = 0;
    for (const Hostile& h : table) expected += std::string(h.refusal) == reason ? 3 : 0;
    const std::string text = log.str();
    for (size_t at = text.find(reason); at != std::string::npos; at = text.find(reason, at + 1)) ++found;
    EXPECT_EQ(found, expected) << reason << "\n" << text.substr(0, 3000);
  }
  plugins.resetForTests();
}

// A plugin's long title is read off the main loop, so its messages are taken only once the loop
// turns; a short title right after it waits its turn instead of overtaking it.
TEST_F(AppSdkTest, APluginsShortTitleAfterALongOneWaitsItsTurn) {
  auto& plugins = lv::LinuxPlugins::instance();
  auto& attributes = lv::PlayerAttributes::instance();
  std::vector<std::string> turns;
  const uint64_t listener = attributes.addListener([&] {
    if (const lv::AttrValue* turn = attributes.find("turn")) turns.push_back(turn->value.get<std::string>());
  });
  const std::string pad(lv::OrderedJsonReader::kOffLoopBytes, 'p');
  plugins.onTitle("plugin-1", R"(lqp:1:{"type":"attributes","payload":{"turn":"long"},"pad":")" + pad + "\"}");
  plugins.onTitle("plugin-1", R"(lqp:2:{"type":"attributes","payload":{"turn":"short"}})");
  EXPECT_TRUE(turns.empty()) << "a title was taken before the long one was read";
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return turns.size() >= 2; }));
  EXPECT_EQ(turns, (std::vector<std::string>{"long", "short"}));
  attributes.removeListener(listener);
  plugins.resetForTests();
}

TEST_F(AppSdkTest, CallsAreCarriedOutAndOnlyCallsWithAnIdAreAnswered) {
  installEnvironment();
  FakePage page("wa-1");
  call(page, "getPlayerAttribute", {"floor"});
  call(page, "noSuchMethod", json::array());
  call(page, "getCurrentPosition", json::array());
  EXPECT_TRUE(page.scripts.empty());

  call(page, "getCurrentPosition", json::array(), 7);
  EXPECT_EQ(page.last(), ordered_json::parse(R"({"type":"result","id":7,"error":"Not supported","__lumenvia":1})"));
  call(page, "getGeoLocation", json::array(), 8);
  EXPECT_EQ(page.last()["error"], "No location available");
  location = {{"lat", 1.5}, {"lng", 2.5}, {"src", "gps"}};
  controller().onPageMessage(*page.host, json{{"__lumenvia", 1}, {"type", "call"}, {"method", "getGeoLocation"}, {"id", 9.7}});
  EXPECT_EQ(page.last()["id"], 9);
  EXPECT_EQ(page.last()["value"], ordered_json::parse(R"({"lat":1.5,"lng":2.5,"src":"gps"})"));

  // Attributes: one key with fewer than two arguments does nothing, not even a reply.
  size_t before = page.scripts.size();
  call(page, "setPlayerAttribute", {"floor"}, 10);
  call(page, "setPlayerAttributes", {"not an object"}, 11);
  call(page, "triggerInteractivity", json::array(), 12);
  call(page, "triggerInteractivity", {""}, 13);
  EXPECT_EQ(page.scripts.size(), before);
  EXPECT_TRUE(triggered.empty());

  call(page, "setPlayerAttribute", {"floor", 4}, 14);
  EXPECT_EQ(page.last()["value"], true);
  ASSERT_NE(lv::PlayerAttributes::instance().find("floor"), nullptr);
  EXPECT_EQ(lv::PlayerAttributes::instance().find("floor")->source, "app:wa-1");
  call(page, "getPlayerAttribute", {"floor"}, 15);
  EXPECT_EQ(page.last()["value"], 4);
  call(page, "getPlayerAttribute", {"nothing"}, 16);
  EXPECT_TRUE(page.last()["value"].is_null());
  call(page, "getPlayerAttribute", json::array(), 17);
  EXPECT_TRUE(page.last()["value"].is_null());

  call(page, "triggerInteractivity", {"promo", {{"x", 1}}}, 18);
  EXPECT_EQ(page.last()["value"], true);
  call(page, "triggerInteractivity", {"other"}, 19);
  EXPECT_EQ(page.last()["value"], false);
  EXPECT_EQ(triggered, (std::vector<std::string>{"promo", "other"}));

  call(page, "stopCurrentCampaign", json::array(), 20);
  call(page, "shown", json::array(), 21);
  call(page, "log", {"warn", "ignored", "hello"}, 22);
  EXPECT_EQ(campaignStops, 1);
  EXPECT_EQ(page.last()["id"], 19);

  // A call whose handling fails answers "Failed".
  page.host->stop = [](long long, bool) { throw std::runtime_error("owner gone"); };
  call(page, "stopThisItem", {1}, 23);
  EXPECT_EQ(page.last(), ordered_json::parse(R"({"type":"result","id":23,"error":"Failed","__lumenvia":1})"));
}

TEST_F(AppSdkTest, OnlyThePagesFirstStopRequestReachesItsOwner) {
  struct Case {
    json args;
    long long value;
    bool flag;
  };
  for (const Case& c : {Case{{5000}, 5000, false}, Case{{-3}, 0, false}, Case{{"5"}, 0, false},
                        Case{{1500.9, true}, 1500, true}, Case{{10, "true"}, 10, false}, Case{json::array(), 0, false}}) {
    FakePage page("wa-stop");
    call(page, "stopThisItem", c.args, 1);
    call(page, "stopThisItem", {42}, 2);
    ASSERT_EQ(page.stops.size(), 1u) << c.args.dump();
    EXPECT_EQ(page.stops[0], std::make_pair(c.value, c.flag)) << c.args.dump();
    EXPECT_TRUE(page.scripts.empty());
  }
}

TEST_F(AppSdkTest, EventsAreCheckedQueuedWhileOfflineAndPublishedOldestFirst) {
  installEnvironment();
  connected = false;
  FakePage page("wa-ev");
  call(page, "sendEvent", {"INFO", "door_open", "first", {{"door", 2}}});
  call(page, "sendEvent", {"notice", "bad_level"});
  call(page, "sendEvent", {"info", "9starts_with_digit"});
  call(page, "sendEvent", {"info", std::string(129, 'a')});
  call(page, "sendEvent", {"error", "long-extra", "x", {{"blob", std::string(16400, 'x')}}});
  call(page, "sendEvent", {"warning", "_second", std::string(1100, 'm'), "extra that is no object"});
  call(page, "sendEvent", {"debug", "third", nullptr});
  EXPECT_TRUE(published.empty());
  ASSERT_EQ(controller().eventQueue.size(), 3u);

  connected = true;
  call(page, "sendEvent", {"fatal", "fourth"});
  auto events = publishedAction("app_event");
  ASSERT_EQ(events.size(), 4u);
  std::vector<std::string> keys;
  for (auto it = events[0].begin(); it != events[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "sender", "level", "code", "message", "extra", "app_instance_id",
                                            "date_time"}));
  EXPECT_EQ(events[0]["level"], "info");
  EXPECT_EQ(events[0]["sender"], "player");
  EXPECT_EQ(events[0]["extra"], ordered_json::parse(R"({"door":2})"));
  EXPECT_EQ(events[0]["app_instance_id"], "wa-ev");
  EXPECT_EQ(events[0]["date_time"], "2027-01-15T08:00:00.000Z");
  EXPECT_EQ(events[1]["message"].get<std::string>().size(), 1024u);
  EXPECT_FALSE(events[1].contains("extra"));
  EXPECT_EQ(events[2]["message"], "");
  EXPECT_EQ(events[3]["code"], "fourth");
  EXPECT_TRUE(page.scripts.empty());
}

TEST_F(AppSdkTest, AtMostTwoHundredEventsAreAcceptedPerHour) {
  installEnvironment();
  FakePage page("wa-rate");
  for (int i = 0; i < 150; ++i) call(page, "sendEvent", {"info", "early"});
  time_.advance(Millis(30 * 60 * 1000));
  for (int i = 0; i < 60; ++i) call(page, "sendEvent", {"info", "late"});
  EXPECT_EQ(publishedAction("app_event").size(), 200u);
  time_.advance(Millis(30 * 60 * 1000 - 1000));
  call(page, "sendEvent", {"info", "still_within_the_hour"});
  EXPECT_EQ(publishedAction("app_event").size(), 200u);
  time_.advance(Millis(1001));  // the 150 early ones are now more than an hour old
  call(page, "sendEvent", {"info", "after_the_hour"});
  ASSERT_EQ(publishedAction("app_event").size(), 201u);
  EXPECT_EQ(publishedAction("app_event").back()["code"], "after_the_hour");
}

TEST_F(AppSdkTest, TheEventQueueKeepsTheNewestTwoHundred) {
  installEnvironment();
  connected = false;
  FakePage page("wa-queue");
  for (int i = 0; i < 150; ++i) call(page, "sendEvent", {"info", "e" + std::to_string(i)});
  time_.advance(Millis(61 * 60 * 1000));
  for (int i = 150; i < 260; ++i) call(page, "sendEvent", {"info", "e" + std::to_string(i)});
  ASSERT_EQ(controller().eventQueue.size(), 200u);
  EXPECT_EQ(controller().eventQueue.front()["code"], "e60");
  connected = true;
  controller().flush();
  EXPECT_EQ(publishedAction("app_event").size(), 200u);
}

TEST_F(AppSdkTest, AttributeWritesAreReportedAfterFiveSecondsAndPushedToGreetedPages) {
  installEnvironment();
  FakePage writer("wa-attr");
  FakePage greeted("wa-greeted");
  FakePage silent("wa-silent");
  for (auto* p : {&writer, &greeted, &silent}) controller().registerHost(p->host);
  send(greeted, R"({"__lumenvia":1,"type":"hello"})");
  size_t greetedScripts = greeted.scripts.size();

  call(writer, "setPlayerAttributes", {{{"floor", "2"}, {"Bad-Key", 1}, {"mood", "calm"}}});
  time_.advance(Millis(3000));
  call(writer, "setPlayerAttribute", {"floor", "5"});
  call(writer, "setPlayerAttribute", {"list", json::array()});  // nothing accepted
  EXPECT_TRUE(publishedAction("player_attributes").empty());
  time_.advance(Millis(2000));
  auto reports = publishedAction("player_attributes");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], ordered_json::parse(R"({"action":"player_attributes","sender":"player","instance_id":"wa-attr",)"
                                            R"("attrs":{"floor":"5","mood":"calm"}})"));

  // Each change reaches the greeted page as a state message with every attribute.
  ASSERT_EQ(greeted.scripts.size(), greetedScripts + 2);
  EXPECT_EQ(greeted.last(), ordered_json::parse(R"({"type":"state","state":{"attrs":{"floor":"5","mood":"calm"}},"__lumenvia":1})"));
  EXPECT_TRUE(silent.scripts.empty());

  // A report while offline waits for the next flush after the connection returns.
  connected = false;
  call(writer, "setPlayerAttribute", {"mood", "busy"});
  time_.advance(Millis(6000));
  EXPECT_EQ(publishedAction("player_attributes").size(), 1u);
  connected = true;
  controller().flush();
  ASSERT_EQ(publishedAction("player_attributes").size(), 2u);
  EXPECT_EQ(publishedAction("player_attributes").back()["attrs"], ordered_json::parse(R"({"mood":"busy"})"));

  // A host with its own sink keeps the attributes away from the store.
  json sunk;
  FakePage plugin("plugin-1");
  plugin.host->attributeSink = [&](const json& v) { sunk = v; };
  call(plugin, "setPlayerAttribute", {"weather", "rain"}, 3);
  EXPECT_EQ(sunk, (json{{"weather", "rain"}}));
  EXPECT_EQ(lv::PlayerAttributes::instance().find("weather"), nullptr);
  EXPECT_EQ(plugin.last()["value"], true);

  // Unregistered pages hear no more.
  size_t heard = greeted.scripts.size();
  controller().unregisterHost(greeted.host);
  call(writer, "setPlayerAttribute", {"floor", "6"});
  EXPECT_EQ(greeted.scripts.size(), heard);
}

// A registered page gets through at most a window's budget of messages at once; the rest wait
// in order for the next windows, and what a page wrote still counts after it went away.
TEST_F(AppSdkTest, APageFloodingCallsIsCarriedOutAWindowAtATimeInOrder) {
  installEnvironment();
  FakePage page("wa-flood");
  controller().registerHost(page.host);
  const size_t budget = lv::AppSdkController::kMessagesPerWindow;
  const size_t total = budget * 3 + 7;
  for (size_t i = 0; i < total; ++i) call(page, "setPlayerAttribute", {"count", static_cast<int>(i)}, static_cast<long long>(i));
  call(page, "getPlayerAttribute", {"count"}, 9999);
  EXPECT_EQ(page.scripts.size(), budget) << "one reply for each call of the first window";
  EXPECT_EQ(lv::PlayerAttributes::instance().find("count")->value, static_cast<int>(budget - 1));
  EXPECT_EQ(controller().waitingMessages(*page.host), total + 1 - budget);

  time_.advance(lv::AppSdkController::kMessageWindow);
  EXPECT_EQ(page.scripts.size(), 2 * budget);
  time_.advance(lv::AppSdkController::kMessageWindow * 3);
  EXPECT_EQ(controller().waitingMessages(*page.host), 0u);
  EXPECT_EQ(lv::PlayerAttributes::instance().find("count")->value, static_cast<int>(total - 1));
  ordered_json answer = page.last();
  EXPECT_EQ(answer["id"], 9999);
  EXPECT_EQ(answer["value"], static_cast<int>(total - 1)) << "a read waits behind the writes sent before it";

  // Writes of a page that went away are still stored; its other calls are dropped.
  for (size_t i = 0; i < budget + 2; ++i) call(page, "setPlayerAttribute", {"late", static_cast<int>(i)}, 1);
  call(page, "stopThisItem", {0});
  controller().unregisterHost(page.host);
  time_.advance(lv::AppSdkController::kMessageWindow * 2);
  EXPECT_EQ(lv::PlayerAttributes::instance().find("late")->value, static_cast<int>(budget + 1));
  EXPECT_TRUE(page.stops.empty()) << "a page that went away is no longer obeyed";

  // A page with too many waiting messages is told so: it keeps them and sends them again.
  FakePage busy("wa-busy");
  controller().registerHost(busy.host);
  json hello = {{"__lumenvia", 1}, {"type", "call"}, {"method", "log"}, {"args", {"info", "", "x"}}};
  size_t taken = 0;
  while (taken < lv::AppSdkController::kMostWaitingMessages + budget + 10 && controller().onPageMessage(*busy.host, hello))
    ++taken;
  EXPECT_EQ(taken, lv::AppSdkController::kMostWaitingMessages + budget);
}

TEST(AppSdkTitleChannel, WebAppInstanceIdsAndTheTitleHostQuery) {
  struct IdCase {
    const char* url;
    std::optional<std::string> id;
  };
  for (const IdCase& c : {IdCase{"https://apps.example/web-app-instance-offline/abc-1/index.html", "abc-1"},
                          IdCase{"https://apps.example/x/web-app-instance-offline/%20id%202?q=1", "id 2"},
                          IdCase{"https://apps.example/web-app-instance-offline/", std::nullopt},
                          IdCase{"https://apps.example/web-app-instance-offline", std::nullopt},
                          IdCase{"https://apps.example/web-app-instance/abc", std::nullopt},
                          IdCase{"not a url", std::nullopt}})
    EXPECT_EQ(lv::webAppInstanceIdOf(c.url), c.id) << c.url;

  struct UrlCase {
    const char* in;
    const char* out;
  };
  for (const UrlCase& c : {UrlCase{"https://a.example/p", "https://a.example/p?lmv_host=title"},
                           UrlCase{"https://a.example/p?x=1", "https://a.example/p?x=1&lmv_host=title"},
                           UrlCase{"https://a.example/p?x=1#top", "https://a.example/p?x=1&lmv_host=title#top"},
                           UrlCase{"https://a.example/p?lmv_host=other", "https://a.example/p?lmv_host=other"},
                           UrlCase{"no scheme here", "no scheme here"}})
    EXPECT_EQ(lv::titleHostUrl(c.in), c.out) << c.in;
}

TEST(AppSdkTitleChannel, TitlesCarryNumberedMessages) {
  auto m = lv::titleHostMessages(R"(lqa:7:[{"i":1,"m":{"type":"hello"}},{"i":2.9,"m":{"a":1}},{"i":"3","m":{}},5,{"m":{}}])");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].first, 1);
  EXPECT_EQ(m[0].second, (json{{"type", "hello"}}));
  EXPECT_EQ(m[1].first, 2);
  for (const char* title : {"lqa:[{\"i\":1}]", "lqp:1:[{\"i\":1,\"m\":{}}]", "lqa:1:{\"i\":1}", "lqa:1:nope", "Page title"})
    EXPECT_TRUE(lv::titleHostMessages(title).empty()) << title;
}

}  // namespace
