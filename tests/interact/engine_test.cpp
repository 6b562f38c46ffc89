#include "core/paths.hpp"
#include "interact/interact_fixture.hpp"
#include "platform/preferences.hpp"
#include "support/tls_server.hpp"

namespace interact {
namespace {

using lv::Preferences;

std::string errorOf(lv::Future<bool> f) {
  try {
    lvtest::waitFor(f);
  } catch (const lv::TriggerFormatError& e) {
    return e.what();
  }
  return "";
}

TEST_F(EngineTest, RefusedListsLeaveEverythingAsItWas) {
  ASSERT_TRUE(replace(json::array({item("keep")})));
  ASSERT_TRUE(engine().activate("keep", "touch"));
  const std::string stored = *Preferences::instance().getString("linux_interactivity");

  json tooMany = json::array();
  for (int i = 0; i < 1001; ++i) tooMany.push_back(item("t" + std::to_string(i)));
  json numberId = json::array({item("a")});
  numberId[0]["id"] = 7;
  json noType = json::array({{{"id", "a"}, {"triggers", json::array({json::object()})}}});
  json badType = json::array({item("a", "jump")});
  json noTriggers = json::array({{{"id", "a"}}});
  struct Case {
    json list;
    const char* error;
  } cases[] = {{tooMany, "Too many triggers"},
               {numberId, "Invalid trigger definition"},
               {noTriggers, "Invalid trigger definition"},
               {noType, "Unsupported trigger action"},
               {badType, "Unsupported trigger action"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(errorOf(engine().replace(c.list)), c.error);
    EXPECT_EQ(engine().items().size(), 1u);
    EXPECT_EQ(shown(), "keep");
    EXPECT_EQ(*Preferences::instance().getString("linux_interactivity"), stored);
  }
  tooMany.erase(tooMany.begin());  // exactly 1,000
  EXPECT_TRUE(replace(tooMany));
  EXPECT_EQ(engine().items().size(), 1000u);
  EXPECT_EQ(shown(), "");  // the new list ended the entry
}

TEST_F(EngineTest, AnEmptyListEndsTheEntryStoresItAndEmptiesTheCache) {
  ASSERT_TRUE(replace(json::array({item("a", "PLAY")})));  // the type in any case
  ASSERT_TRUE(engine().activate("a", "key"));
  EXPECT_EQ(shown(), "a");
  const std::string cacheDir = lv::LinuxAssetCache::instance().directory();
  ASSERT_TRUE(lv::makeDirs(cacheDir));
  ASSERT_TRUE(lv::writeFileAtomic(cacheDir + "/stale.mp4", "x", false));
  EXPECT_TRUE(replace(json::array()));
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(*Preferences::instance().getString("linux_interactivity"), "[]");
  EXPECT_FALSE(lv::fileExists(cacheDir + "/stale.mp4"));
}

TEST_F(EngineTest, WhichItemFires) {
  ASSERT_TRUE(replace(json::array({item("p", "play", {{"pause", true}}), item("d", "play", {{"name", "first"}}),
                                   item("d", "play", {{"name", "second"}}), item("od", "play", {{"on_demand", true}}),
                                   item("gone"), item("empty", "play")})));
  EXPECT_FALSE(engine().activate("p", "touch"));
  EXPECT_FALSE(engine().activate("missing", "touch"));
  EXPECT_FALSE(engine().activate("d"));  // on demand needs "on_demand": true
  EXPECT_TRUE(engine().activate("od"));
  EXPECT_TRUE(engine().activate("d", "touch"));
  EXPECT_EQ(engine().current()->item->value("name", ""), "first");
  refused = {"d"};  // the first refused: no other item of that id is allowed either
  EXPECT_FALSE(engine().activate("d", "touch"));
  EXPECT_TRUE(logged("Interactivity first: touch (play)"));
}

TEST_F(EngineTest, TypesShowQueueAndStop) {
  ASSERT_TRUE(replace(json::array({item("play"), item("q", "enqueue"), item("eap", "enqueue_and_play"),
                                   item("stop", "stop")})));
  // enqueue with nothing on screen waits for the next signage boundary
  EXPECT_TRUE(engine().activate("q", "touch"));
  EXPECT_EQ(shown(), "");
  engine().boundary();
  EXPECT_EQ(shown(), "q");
  // enqueue_and_play waits behind an entry on screen, play replaces it at once
  EXPECT_TRUE(engine().activate("eap", "touch"));
  EXPECT_EQ(engine().queueLength(), 1u);
  engine().boundary();  // something is on screen: nothing moves
  EXPECT_EQ(shown(), "q");
  EXPECT_TRUE(engine().activate("play", "touch"));
  EXPECT_EQ(shown(), "play");
  engine().finish();
  EXPECT_EQ(shown(), "eap");
  // stop empties the queue and ends the entry
  for (int i = 0; i < 3; ++i) engine().activate("q", "touch");
  EXPECT_TRUE(engine().activate("stop", "touch"));
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(engine().queueLength(), 0u);
  // with nothing on screen enqueue_and_play shows; the 101st waiting entry is dropped
  EXPECT_TRUE(engine().activate("eap", "touch"));
  EXPECT_EQ(shown(), "eap");
  for (int i = 0; i < 101; ++i) EXPECT_TRUE(engine().activate("q", "touch"));
  EXPECT_EQ(engine().queueLength(), 100u);
}

TEST_F(EngineTest, DurationsAndEnds) {
  struct Case {
    json trigger;
    int seconds;  // -1: stays
  } cases[] = {{{{"duration", "7.5"}}, 30},   {{{"duration", 100000}}, 86400}, {{{"duration", "12"}}, 12},
               {{{"duration", 0}}, 30},       {json::object(), 30},           {{{"playing_loop", true}}, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger.dump());
    ASSERT_TRUE(replace(json::array({item("a", "play", json::object(), c.trigger)})));
    ASSERT_TRUE(engine().activate("a", "touch"));
    const int stay = c.seconds < 0 ? 200000 : c.seconds;
    advance(stay - 1);
    EXPECT_EQ(shown(), "a");
    advance(1);
    EXPECT_EQ(shown(), c.seconds < 0 ? "a" : "");
  }
  // an expiry shows the next waiting entry; a refused one is dropped and the next shows
  ASSERT_TRUE(replace(json::array({item("a", "play", json::object(), {{"duration", 5}}), item("b", "enqueue"),
                                   item("c", "enqueue")})));
  engine().activate("a", "touch");
  engine().activate("b", "touch");
  engine().activate("c", "touch");
  refused = {"b"};
  advance(5);
  EXPECT_EQ(shown(), "c");
  // the tick ends an entry whose item is no longer allowed
  refused = {"c"};
  engine().tick(time.clock().now());
  EXPECT_EQ(shown(), "");
}

TEST_F(EngineTest, KioskRuleAndYield) {
  ASSERT_TRUE(replace(json::array({item("top", "play", {{"play_on_top", true}, {"on_demand", true}}),
                                   item("full", "play", {{"on_demand", true}}), item("q", "enqueue")})));
  kiosk = true;
  EXPECT_FALSE(engine().activate("top", "touch"));
  EXPECT_TRUE(logs.empty());  // refused silently
  EXPECT_FALSE(engine().activate("full", "local_api"));
  EXPECT_FALSE(engine().activate("top"));
  EXPECT_TRUE(logged("Trigger top not played: a kiosk campaign is showing on this screen"));
  EXPECT_TRUE(engine().activate("top", "local_api"));
  EXPECT_TRUE(engine().overlay());
  kiosk = false;
  engine().activate("q", "touch");
  engine().yieldToKiosk();  // an overlay stays with its queue
  EXPECT_EQ(shown(), "top");
  EXPECT_EQ(engine().queueLength(), 1u);
  engine().activate("full", "touch");
  EXPECT_FALSE(engine().overlay());
  engine().yieldToKiosk();
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(engine().queueLength(), 0u);
}

// Entries that waited while nothing was on screen never come up full screen over a kiosk
// campaign that started meanwhile; one drawn on top still does.
TEST_F(EngineTest, AQueuedFullScreenEntryNeverCoversAShowingKiosk) {
  ASSERT_TRUE(replace(json::array({item("q", "enqueue"), item("top", "enqueue", {{"play_on_top", true}}),
                                   item("q2", "enqueue")})));
  for (const char* id : {"q", "top", "q2"}) EXPECT_TRUE(engine().activate(id, "touch"));
  EXPECT_EQ(engine().queueLength(), 3u);
  kiosk = true;
  engine().yieldToKiosk();  // the kiosk campaign starts showing while nothing is on screen
  engine().boundary();      // the signage behind it reaches the end of an item
  EXPECT_EQ(shown(), "top");
  EXPECT_TRUE(engine().overlay());
  engine().finish();
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(engine().queueLength(), 0u);
  // Without the kiosk campaign, a waiting entry shows at the boundary as before.
  kiosk = false;
  EXPECT_TRUE(engine().activate("q", "touch"));
  engine().boundary();
  EXPECT_EQ(shown(), "q");
}

TEST_F(EngineTest, ListenersHearEveryChangeOfTheEntry) {
  ASSERT_TRUE(replace(json::array({item("a"), item("q", "enqueue")})));
  const int before = notifications;
  engine().activate("a", "touch");
  engine().activate("a", "touch");  // a new firing of the same item is a new entry
  auto first = engine().current();
  engine().activate("a", "touch");
  EXPECT_NE(engine().current(), first);
  engine().activate("q", "touch");  // queued: no change on screen
  EXPECT_EQ(notifications - before, 3);
  engine().finish();
  EXPECT_EQ(notifications - before, 4);
}

class MediaTest : public EngineTest {
 protected:
  MediaTest() : trust(lvtest::testPki().caFile) {
    server.on("/clip.mp4", [](SoupServerMessage* msg, const std::string&) {
      lvtest::TlsTestServer::reply(msg, 200, "video bytes", "video/mp4");
    });
    server.on("/missing.png", [](SoupServerMessage* msg, const std::string&) {
      lvtest::TlsTestServer::reply(msg, 404, "no", "text/plain");
    });
  }
  ~MediaTest() override { lv::LinuxAssetCache::setDownloadPolicy(nullptr); }
  json withMedia(const std::string& url, const char* typeKey = "mediaType") {
    json media = {{typeKey, "video"}, {"mediaUrl", url}};
    json trigger = {{"content", json::array({{{"zones", json::array({{{"mediaItems", json::array({media})}}})}}})}};
    return json::array({item("m", "play", json::object(), trigger)});
  }
  lvtest::TlsTestServer server;
  lvtest::TrustCa trust;
};

TEST_F(MediaTest, MediaArePreparedBeforeTheTriggerMayFire) {
  // the download policy holds the media back: the trigger waits, with either key of the type
  lv::LinuxAssetCache::setDownloadPolicy([](std::string) -> lv::Task<bool> { co_return false; });
  for (const char* key : {"mediaType", "media_type"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(replace(withMedia(server.url("/clip.mp4"), key)));
    EXPECT_FALSE(engine().activate("m", "touch"));
    EXPECT_TRUE(logged("Trigger media waiting for download"));
  }
  // allowed again: a later preparation makes it ready
  lv::LinuxAssetCache::setDownloadPolicy(nullptr);
  EXPECT_TRUE(lvtest::waitFor(engine().prepareMedia()));
  const json& media = (*engine().items()[0])["triggers"][0]["content"][0]["zones"][0]["mediaItems"][0];
  EXPECT_EQ(media["_origin_url"], server.url("/clip.mp4"));
  const std::string path = media["mediaUrl"];
  EXPECT_EQ(lv::readFileText(path).value_or(""), "video bytes");
  EXPECT_TRUE(engine().activate("m", "touch"));
  // the stored list holds the local path, so a restart needs no preparation
  auto stored = lv::parseJson(*Preferences::instance().getString("linux_interactivity"));
  EXPECT_EQ((*stored)[0]["triggers"][0]["content"][0]["zones"][0]["mediaItems"][0]["mediaUrl"], path);
  lv::LinuxInteractivity restarted;
  restarted.apiPort = 0;
  restarted.compatPort = 0;
  lvtest::waitFor(restarted.start());
  ASSERT_EQ(restarted.items().size(), 1u);
  EXPECT_TRUE(restarted.activate("m", "touch"));
  // preparing again fetches the same source, answered from the cache
  EXPECT_TRUE(lvtest::waitFor(engine().prepareMedia()));
  EXPECT_EQ(server.hits("/clip.mp4"), 1);
}

TEST_F(MediaTest, AFailedDownloadIsRaisedAfterTheItemsWereTaken) {
  EXPECT_ANY_THROW(lvtest::waitFor(engine().replace(withMedia(server.url("/missing.png")))));
  EXPECT_EQ(engine().items().size(), 1u);
  EXPECT_FALSE(engine().activate("m", "touch"));
}

TEST_F(EngineTest, AnUnreadableStoredListStartsEmpty) {
  for (const char* stored : {"not json", "{}", "[1]", "[{\"id\":\"a\"}, 2]"}) {
    SCOPED_TRACE(stored);
    Preferences::instance().setString("linux_interactivity", stored);
    lv::LinuxInteractivity fresh;
    fresh.apiPort = 0;
    fresh.compatPort = 0;
    lvtest::waitFor(fresh.start());
    EXPECT_TRUE(fresh.items().empty());
    EXPECT_FALSE(Preferences::instance().containsKey("linux_interactivity")) << "the unreadable list was kept";
  }
}

TEST_F(MediaTest, OnlyTheLatestListTakenReportsTrue) {
  struct Case {
    std::string name;
    json second;
    bool firstInForce;
    std::string itemAfter;
  };
  const std::vector<Case> cases = {
      {"a later list", json::array({item("b")}), false, "b"},
      {"a later refused list", json::array({item("b", "jump")}), true, "m"},
  };
  for (const auto& c : cases) {
    auto first = engine().replace(withMedia(server.url("/clip.mp4?for=" + std::to_string(&c - &cases[0]))));
    ASSERT_FALSE(first.isDone()) << c.name;  // its download is on its way
    auto second = engine().replace(c.second);
    EXPECT_EQ(lvtest::waitFor(first), c.firstInForce) << c.name;
    if (c.firstInForce)
      EXPECT_EQ(errorOf(second), "Unsupported trigger action") << c.name;
    else
      EXPECT_TRUE(lvtest::waitFor(second)) << c.name;
    EXPECT_EQ(engine().items()[0]->value("id", ""), c.itemAfter) << c.name;
  }
}

}  // namespace
}  // namespace interact
