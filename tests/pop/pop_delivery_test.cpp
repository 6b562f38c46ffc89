// Delivery of the proof-of-play queue to the CMS simulator over TLS: signed batches, per-entry
// answers, back-off, the key request and the MQTT fallback copy, in virtual time.
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "services/linux_pop.hpp"
#include "utils/debug_log.hpp"
#include "support/cms_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;
using lvsim::ScriptedAnswer;
using nlohmann::json;

constexpr const char* kBatchPath = "player/content-proof-of-play";
constexpr const char* kKeyPath = "player/pop-key";

class PopDeliveryTest : public ::testing::Test {
 protected:
  lvsim::CmsServer& cms() { return env.cms(); }

  // Starts the service; unless `scheduled`, its own run timer is moved out of the way so that the
  // test drives every run itself.
  void start(const std::string& code = "POP001", bool scheduled = false) {
    lvtest::waitFor(pop->start([this] { return connected; }, code, [this](const std::string& m) {
      if (publishFails) publishFails();
      published.push_back(m);
    }));
    if (!scheduled) pop->_schedule(365LL * 24 * 3600 * 1000);
  }
  void recordPlays(int n, const std::string& prefix = "c") {
    for (int i = 0; i < n; ++i) {
      lv::PopPlay p;
      p.contentId = prefix + std::to_string(i);
      p.startedAt = time.clock().now() - std::chrono::seconds(n - i);  // c0 is the oldest
      p.durationSec = 10;
      p.reason = "scheduled";
      p.campaignId = "c1";
      pop->record(p);
    }
    lvtest::runLoopUntil([] { return false; }, 20);
  }
  // One delivery run, moving virtual time through its pauses between batches (never while a
  // request is on its way).
  long long run() {
    auto f = lv::launch(pop->_publishPending());
    if (!lvtest::advanceWhenQuiet(time, [&] { return f.isDone(); }, 100ms))
      throw std::runtime_error("delivery run did not finish");
    return *f.state()->value;
  }
  std::vector<json> mqttMessages() const {
    std::vector<json> out;
    for (const auto& m : published) out.push_back(json::parse(m));
    return out;
  }

  lvtest::TempHome home;
  lvtest::VirtualTime time;
  lvtest::CmsEnvironment env;
  std::unique_ptr<lv::LinuxPop> pop = std::make_unique<lv::LinuxPop>();
  bool connected = true;
  std::vector<std::string> published;
  std::function<void()> publishFails;  // runs before each MQTT copy is taken
};

TEST_F(PopDeliveryTest, TheFirstRunSendsASignedBatchFiveSecondsAfterStart) {
  recordPlays(3);
  start("POP001", true);
  time.advance(4999ms);
  lvtest::pumpLoop(50);
  EXPECT_EQ(cms().log().count(kBatchPath), 0u);
  time.advance(1ms);
  // Through the pause before looking for a second batch.
  lvtest::advanceWhenQuiet(time, [&] { return pop->finishedRuns() == 1; }, 100ms);
  ASSERT_EQ(pop->finishedRuns(), 1);
  EXPECT_EQ(pop->scheduledDelayMs(), 120000);
  EXPECT_TRUE(pop->queue().isEmpty());

  ASSERT_EQ(cms().pop().batches().size(), 1u);
  const lvsim::PopBatch& batch = cms().pop().batches()[0];
  EXPECT_TRUE(batch.signedBatch);
  EXPECT_EQ(batch.status, 200) << batch.refusal;  // the simulator checked the signature
  ASSERT_EQ(batch.contents.size(), 3u);
  EXPECT_EQ(batch.contents[0]["content_id"], "c0");
  EXPECT_EQ(batch.contents[0]["playback_reason"], "scheduled");
  EXPECT_EQ(batch.contents[0]["campaign_id"], "c1");

  // The body as sent: its signature covers "<ts>.<code>.<contents_json>".
  auto requests = cms().log().to(kBatchPath);
  ASSERT_EQ(requests.size(), 1u);
  nlohmann::ordered_json body = nlohmann::ordered_json::parse(requests[0].body);
  std::vector<std::string> keys;
  for (auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"player_code", "sender", "ts", "contents_json", "signature"}));
  const std::string key = *cms().pop().keyFor("POP001");
  EXPECT_EQ(body["signature"], lv::PopSigning::sign(key, body["ts"].get<long long>(), "POP001", body["contents_json"]));
  EXPECT_EQ(body["ts"], std::chrono::duration_cast<std::chrono::seconds>(time.clock().now().time_since_epoch()).count());

  // The key was stored for the next process; a restart signs without asking again.
  json stored = json::parse(lv::readFileText(lv::joinPath(lv::Paths::get().stateDir, "pop/key.json")).value_or("{}"));
  EXPECT_EQ(stored["key"], key);
  EXPECT_EQ(stored["player_code"], "POP001");
  pop = std::make_unique<lv::LinuxPop>();
  start();
  recordPlays(1, "after");
  EXPECT_EQ(run(), 120000);
  EXPECT_EQ(cms().log().count(kKeyPath), 1u);
  EXPECT_EQ(cms().pop().batches().back().status, 200);
}

TEST_F(PopDeliveryTest, ARunSendsAtMostTenBatchesOfTheOldestEntries) {
  recordPlays(2500);
  start();
  EXPECT_EQ(run(), 120000);
  const auto& batches = cms().pop().batches();
  ASSERT_EQ(batches.size(), 10u);
  for (const auto& b : batches) EXPECT_EQ(b.contents.size(), 200u);
  EXPECT_EQ(batches[0].contents[0]["content_id"], "c0");
  EXPECT_EQ(batches[9].contents[199]["content_id"], "c1999");
  EXPECT_EQ(pop->queue().size(), 500u);
  EXPECT_EQ(pop->queue().entries()[0].content_id, "c2000");
}

TEST_F(PopDeliveryTest, PerEntryAnswersDecideWhatStays) {
  recordPlays(3);
  start();
  json results = {{"results", json::array({json::object(), {{"error", "CONTENT NOT FOUND for c1"}}, {{"error", "busy"}}})}};
  cms().script(kBatchPath, ScriptedAnswer::json(201, results));
  EXPECT_EQ(run(), 120000);
  ASSERT_EQ(pop->queue().size(), 1u);
  EXPECT_EQ(pop->queue().entries()[0].content_id, "c2");
  EXPECT_TRUE(pop->queue().entries()[0].sealed);

  // Results that do not match the batch: everything counts as delivered.
  cms().script(kBatchPath, ScriptedAnswer::json(200, {{"results", json::array({json::object(), json::object()})}}));
  EXPECT_EQ(run(), 120000);
  EXPECT_TRUE(pop->queue().isEmpty());

  // A 400 without results drops the batch.
  recordPlays(2, "bad");
  cms().script(kBatchPath, ScriptedAnswer::reply(400, "{}"));
  EXPECT_EQ(run(), 120000);
  EXPECT_TRUE(pop->queue().isEmpty());
  EXPECT_EQ(pop->failureCount(), 0);

  // An empty queue asks nothing.
  size_t requests = cms().log().count(kBatchPath);
  EXPECT_EQ(run(), 120000);
  EXPECT_EQ(cms().log().count(kBatchPath), requests);
}

TEST_F(PopDeliveryTest, AnUnreachableCmsBacksOffAndSendsAnMqttCopyEveryFifteenMinutes) {
  recordPlays(2);
  start();
  cms().script(kBatchPath, ScriptedAnswer::reply(500, "{}", -1));
  EXPECT_EQ(run(), 30000);
  auto messages = mqttMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["action"], "content_proof_of_play");
  EXPECT_EQ(messages[0]["sender"], "linux");
  EXPECT_FALSE(messages[0].contains("player_code"));
  json contents = json::parse(messages[0]["contents_json"].get<std::string>());
  ASSERT_EQ(contents.size(), 2u);
  const std::string key = *cms().pop().keyFor("POP001");
  EXPECT_EQ(messages[0]["signature"],
            lv::PopSigning::sign(key, messages[0]["ts"].get<long long>(), "POP001", messages[0]["contents_json"]));
  EXPECT_EQ(pop->queue().entries()[0].first_mqtt_at_ms, lv::nowMillis());

  // Within 15 minutes: HTTPS again, no second MQTT copy; the back-off doubles.
  time.advance(10min);
  EXPECT_EQ(run(), 60000);
  EXPECT_EQ(published.size(), 1u);
  EXPECT_EQ(cms().log().count(kBatchPath), 2u);
  time.advance(5min);
  EXPECT_EQ(run(), 120000);
  EXPECT_EQ(published.size(), 2u);
  EXPECT_EQ(pop->queue().size(), 2u);  // still queued for HTTPS

  // A day after the first MQTT copy the entries are given up.
  time.advance(24h);
  cms().scripts().clear();
  EXPECT_EQ(run(), 120000);
  EXPECT_TRUE(pop->queue().isEmpty());
  EXPECT_EQ(cms().log().count(kBatchPath), 3u);  // the prune left nothing to send
}

TEST_F(PopDeliveryTest, WhileMqttIsDownNothingIsPublishedOrMarked) {
  connected = false;
  recordPlays(1);
  start();
  cms().script(kBatchPath, ScriptedAnswer::reply(503, "{}"));
  EXPECT_EQ(run(), 30000);
  EXPECT_TRUE(published.empty());
  EXPECT_FALSE(pop->queue().entries()[0].first_mqtt_at_ms);
  EXPECT_FALSE(pop->queue().entries()[0].last_mqtt_at_ms);
}

TEST_F(PopDeliveryTest, AnUnauthorizedBatchFetchesAFreshKeyFirst) {
  recordPlays(1);
  start();
  cms().script(kBatchPath, ScriptedAnswer::reply(401, "{}"));
  EXPECT_EQ(run(), 30000);
  EXPECT_TRUE(published.empty());  // no MQTT copy after a 401
  EXPECT_EQ(cms().log().count(kKeyPath), 1u);
  cms().pop().rotateKey("POP001");
  EXPECT_EQ(run(), 120000);
  EXPECT_EQ(cms().log().count(kKeyPath), 2u);
  EXPECT_EQ(pop->signingKey(), cms().pop().keyFor("POP001"));
  EXPECT_EQ(cms().pop().batches().back().status, 200);
  EXPECT_TRUE(pop->queue().isEmpty());
}

TEST_F(PopDeliveryTest, RefusedKeysLeaveBatchesUnsignedAndSpaceTheNextRequest) {
  struct Case {
    ScriptedAnswer answer;
    std::chrono::milliseconds wait;
  };
  const std::vector<Case> cases = {
      {ScriptedAnswer::reply(409, "{}"), 1h},
      {ScriptedAnswer::json(200, {{"key", std::string(63, 'a')}}), 15min},
      {ScriptedAnswer::reply(200, "not json"), 15min},
      {ScriptedAnswer::reply(500, "{}"), 15min},
  };
  int n = 0;
  for (const Case& c : cases) {
    pop = std::make_unique<lv::LinuxPop>();
    cms().scripts().clear();
    start("KEY00" + std::to_string(++n));
    cms().script(kKeyPath, c.answer);
    recordPlays(1, "k" + std::to_string(n));
    size_t keyRequests = cms().log().count(kKeyPath);
    EXPECT_EQ(run(), 120000);
    EXPECT_FALSE(cms().pop().batches().back().signedBatch);
    EXPECT_FALSE(pop->signingKey());

    // Before the wait is over no key is asked for; after it, one is.
    time.advance(c.wait - 1s);
    recordPlays(1, "k" + std::to_string(n));
    run();
    EXPECT_EQ(cms().log().count(kKeyPath), keyRequests + 1);
    time.advance(1s);
    recordPlays(1, "k" + std::to_string(n));
    run();
    EXPECT_EQ(cms().log().count(kKeyPath), keyRequests + 2);
    EXPECT_TRUE(cms().pop().batches().back().signedBatch);
  }
}

TEST_F(PopDeliveryTest, AnyThrowInsideARunIsLoggedAndTheRunsGoOn) {
  struct Case {
    std::string name;
    std::function<void()> failure;
  };
  const std::vector<Case> cases = {
      {"a standard error", [] { throw std::runtime_error("publish refused"); }},
      {"a thrown number", [] { throw 42; }},
      {"a thrown text", [] { throw std::string("broker gone"); }},
  };
  recordPlays(1);
  start("POP001", true);
  int runs = 0;
  for (const auto& c : cases) {
    // The HTTPS batch is refused, and handing its MQTT copy over throws.
    cms().script(kBatchPath, ScriptedAnswer::reply(503, "{}"));
    publishFails = c.failure;
    ASSERT_TRUE(lvtest::advanceWhenQuiet(time, [&] { return pop->finishedRuns() == runs + 1; }, 1s)) << c.name;
    ++runs;
    EXPECT_GE(pop->scheduledDelayMs(), 30000) << c.name;  // backed off
    EXPECT_EQ(pop->queue().size(), 1u) << c.name;
    EXPECT_TRUE(published.empty()) << c.name;
  }
  publishFails = nullptr;
  std::string log = lv::readFileText(lv::debugLogPath()).value_or("");
  EXPECT_NE(log.find("delivery run failed: publish refused"), std::string::npos) << log;
  EXPECT_NE(log.find("delivery run failed: broker gone"), std::string::npos) << log;

  // The next scheduled run delivers.
  ASSERT_TRUE(lvtest::advanceWhenQuiet(time, [&] { return pop->finishedRuns() == runs + 1; }, 1s));
  EXPECT_TRUE(pop->queue().isEmpty());
  EXPECT_EQ(cms().pop().batches().back().status, 200);
}

TEST_F(PopDeliveryTest, AServiceWithoutCodeDoesNothing) {
  recordPlays(1);
  start("");
  EXPECT_EQ(run(), 120000);
  EXPECT_EQ(cms().log().count(kBatchPath), 0u);
  EXPECT_EQ(cms().log().count(kKeyPath), 0u);
}

TEST(PopDelivery, BackOffAndClassification) {
  const std::vector<std::pair<int, long long>> backoff = {{0, 0},      {1, 30000},  {2, 60000},  {3, 120000},
                                                           {4, 240000}, {5, 480000}, {6, 900000}, {7, 900000}, {40, 900000}};
  for (auto [n, ms] : backoff) EXPECT_EQ(lv::PopDelivery::backoffMs(n), ms) << n;

  std::vector<std::string> ids = {"a", "b"};
  using K = lv::PopOutcomeKind;
  EXPECT_EQ(lv::PopDelivery::classify(204, "", ids).doneIds.size(), 2u);
  EXPECT_EQ(lv::PopDelivery::classify(400, "", ids).kind, K::drop);
  EXPECT_EQ(lv::PopDelivery::classify(401, "", ids).kind, K::unauthorized);
  EXPECT_EQ(lv::PopDelivery::classify(302, "", ids).kind, K::retry);
  EXPECT_EQ(lv::PopDelivery::classify(500, "", ids).kind, K::retry);
  auto mixed = lv::PopDelivery::classify(400, R"({"results":[{"error":"x content_id is required"},{"error":null}]})", ids);
  EXPECT_EQ(mixed.kind, K::processed);
  EXPECT_EQ(mixed.doneIds, (std::set<std::string>{"a", "b"}));
  auto kept = lv::PopDelivery::classify(200, R"({"results":[5,{"error":{"code":1}}]})", ids);
  EXPECT_EQ(kept.doneIds, (std::set<std::string>{"a"}));
  EXPECT_EQ(kept.retryIds, (std::set<std::string>{"b"}));

  EXPECT_TRUE(lv::PopSigning::isValidKey(std::string(32, 'A') + std::string(32, '9')));
  EXPECT_FALSE(lv::PopSigning::isValidKey(std::nullopt));
  EXPECT_THROW(lv::PopSigning::_hexToBytes("abc"), lv::PopFormatError);
  EXPECT_EQ(lv::PopSigning::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
