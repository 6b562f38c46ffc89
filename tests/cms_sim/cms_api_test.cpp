// The CMS simulator's API: pairing in two steps, proof of play with signatures, uploads,
// kiosk runtime, data feeds, scripted answers, and the request log of every call.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cms_sim/pop_service.hpp"
#include "cms_sim/sim_crypto.hpp"
#include "https_fetch.hpp"
#include "support/cms_fixture.hpp"

namespace {

using nlohmann::json;
using simtest::Fetch;
using simtest::Fetched;

class CmsApiTest : public lvtest::CmsFixture {
 protected:
  Fetched post(const std::string& path, const std::string& body, int timeoutMs = 10000) {
    Fetch f;
    f.method = "POST";
    f.url = cms().baseUrl() + path;
    f.body = body;
    f.timeoutMs = timeoutMs;
    return simtest::fetch(f, stack().caFile());
  }
  Fetched postJson(const std::string& path, const json& body) { return post(path, body.dump()); }
  Fetched get(const std::string& url, int timeoutMs = 10000) {
    Fetch f;
    f.url = url;
    f.timeoutMs = timeoutMs;
    return simtest::fetch(f, stack().caFile());
  }
  Fetched upload(const std::string& path, std::vector<lvsim::FormPart> parts) {
    Fetch f;
    f.method = "POST";
    f.url = cms().baseUrl() + path;
    f.multipart = std::move(parts);
    return simtest::fetch(f, stack().caFile());
  }
  static json parsed(const Fetched& r) { return json::parse(r.body, nullptr, false); }
};

json pairingBody(const std::string& uuid) {
  json b = json::object();
  b["platform"] = "linux";
  b["uuid"] = uuid;
  return b;
}

TEST_F(CmsApiTest, PairsADeviceInTwoStepsAndLogsEveryCall) {
  cms().pairing().setNextPlayerCode("ABC123");

  // Step 1: an unknown device gets a code to show, not yet paired.
  auto first = postJson("player/connection/", pairingBody("machine-1"));
  ASSERT_EQ(first.status, 200) << first.error << first.body;
  auto a1 = parsed(first);
  EXPECT_EQ(a1["player_code"], "ABC123");
  EXPECT_EQ(a1["paired"], false);
  EXPECT_TRUE(a1["data"].is_object());

  // Asking again before the operator acts changes nothing.
  EXPECT_EQ(parsed(postJson("player/connection/", pairingBody("machine-1")))["paired"], false);

  // Step 2: the operator pairs the screen, with settings, attributes and tags.
  json settings = json::object();
  settings["volume"] = 40;
  json data = json::object();
  data["tags"] = json::array({"lobby", "north"});
  data["attrs"] = json::object({{"floor", "2"}});
  ASSERT_TRUE(cms().pairing().setSettings("ABC123", settings));
  ASSERT_TRUE(cms().pairing().mergeData("ABC123", data));
  ASSERT_TRUE(cms().pairing().pair("ABC123"));
  auto a3 = parsed(postJson("player/connection/", pairingBody("machine-1")));
  EXPECT_EQ(a3["player_code"], "ABC123");
  EXPECT_EQ(a3["paired"], true);
  EXPECT_EQ(a3["settings"]["volume"], 40);
  EXPECT_EQ(a3["data"]["tags"], json::array({"lobby", "north"}));
  EXPECT_EQ(a3["data"]["attrs"]["floor"], "2");
  EXPECT_FALSE(a3["data"]["macAddress"].get<std::string>().empty());

  // A second device gets a code of its own; a request without uuid is refused.
  auto other = parsed(postJson("player/connection/", pairingBody("machine-2")));
  EXPECT_NE(other["player_code"], "ABC123");
  EXPECT_EQ(post("player/connection/", "{}").status, 400);

  auto calls = cms().log().to("player/connection/");
  ASSERT_EQ(calls.size(), 5u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.method, "POST");
    EXPECT_EQ(c.path, "/v1/player/connection/");
    EXPECT_EQ(c.header("content-type").value_or(""), "application/json");
  }
  EXPECT_EQ(calls[0].json()["uuid"], "machine-1");
  EXPECT_EQ(calls[0].status, 200);
  EXPECT_EQ(calls[4].status, 400);

  // The operator unpairs the screen, then deletes it: the device starts over with a new code.
  ASSERT_TRUE(cms().pairing().unpair("ABC123"));
  EXPECT_EQ(parsed(postJson("player/connection/", pairingBody("machine-1")))["paired"], false);
  ASSERT_TRUE(cms().pairing().remove("ABC123"));
  auto fresh = parsed(postJson("player/connection/", pairingBody("machine-1")));
  EXPECT_NE(fresh["player_code"], "ABC123");
  EXPECT_EQ(fresh["paired"], false);
}

TEST_F(CmsApiTest, AutoPairPairsADeviceAfterTheGivenTime) {
  cms().pairing().setAutoPairAfter(1);
  std::string paired;
  cms().pairing().onPaired = [&](const lvsim::PlayerRecord& r) { paired = r.playerCode; };
  auto first = parsed(postJson("player/connection/", pairingBody("machine-3")));
  EXPECT_EQ(first["paired"], false);
  env().waitUntil([] { return false; }, 1100);
  auto later = parsed(postJson("player/connection/", pairingBody("machine-3")));
  EXPECT_EQ(later["paired"], true);
  EXPECT_EQ(paired, first["player_code"]);
}

// A signed batch as the player sends it.
json signedBatch(const std::string& code, const std::string& key, const json& contents, long long ts) {
  std::string contentsJson = contents.dump();
  json b = json::object();
  b["player_code"] = code;
  b["sender"] = "linux";
  b["ts"] = ts;
  b["contents_json"] = contentsJson;
  b["signature"] = lvsim::hmacSha256Hex(*lvsim::hexToBytes(key), std::to_string(ts) + "." + code + "." + contentsJson);
  return b;
}

json entry(const std::string& contentId, const std::string& eventId) {
  json e = json::object();
  e["content_id"] = contentId;
  e["play_count"] = 2;
  e["played_at"] = "2027-01-15T08:15:00.000Z";
  e["playback_time"] = 20;
  e["status"] = "completed";
  e["playback_reason"] = "scheduled";
  e["client_event_id"] = eventId;
  return e;
}

TEST_F(CmsApiTest, ProofOfPlayChecksTheSignatureAndAnswersPerEntry) {
  json keyRequest = json::object({{"player_code", "P0P1"}});
  auto keyAnswer = parsed(postJson("player/pop-key", keyRequest));
  ASSERT_TRUE(keyAnswer["key"].is_string());
  const std::string key = keyAnswer["key"];
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key, *cms().pop().keyFor("P0P1"));
  // The same player asking again keeps its key.
  EXPECT_EQ(parsed(postJson("player/pop-key", keyRequest))["key"], key);

  cms().pop().setEntryError("gone-1", "Content not found");
  json contents = json::array({entry("c-1", "e-1"), entry("gone-1", "e-2"), entry("", "e-3")});
  auto good = postJson("player/content-proof-of-play", signedBatch("P0P1", key, contents, 1800000000));
  ASSERT_EQ(good.status, 200) << good.body;
  auto results = parsed(good)["results"];
  ASSERT_EQ(results.size(), 3u);
  EXPECT_FALSE(results[0].contains("error"));
  EXPECT_EQ(results[0]["client_event_id"], "e-1");
  EXPECT_EQ(results[1]["error"], "Content not found");
  EXPECT_EQ(results[2]["error"], "content_id is required");

  // A wrong signature, a signature over other contents and a stranger's key are refused.
  json wrong = signedBatch("P0P1", key, contents, 1800000000);
  wrong["signature"] = std::string(64, '0');
  EXPECT_EQ(postJson("player/content-proof-of-play", wrong).status, 401);
  json tampered = signedBatch("P0P1", key, contents, 1800000000);
  tampered["ts"] = 1800000001;
  EXPECT_EQ(postJson("player/content-proof-of-play", tampered).status, 401);
  EXPECT_EQ(postJson("player/content-proof-of-play", signedBatch("NOKEY", key, contents, 1800000000)).status, 401);

  // A rotated key: the old signature no longer passes, the next key request gives a new key.
  cms().pop().rotateKey("P0P1");
  EXPECT_EQ(postJson("player/content-proof-of-play", signedBatch("P0P1", key, contents, 1800000000)).status, 401);
  EXPECT_NE(parsed(postJson("player/pop-key", keyRequest))["key"], key);
  cms().pop().setKey("P0P1", key);

  // Unsigned batches pass unless signatures are required.
  json unsignedBatch = json::object({{"player_code", "P0P1"}, {"contents", json::array({entry("c-2", "e-4")})}});
  EXPECT_EQ(postJson("player/content-proof-of-play", unsignedBatch).status, 200);
  cms().pop().setRequireSignature(true);
  EXPECT_EQ(postJson("player/content-proof-of-play", unsignedBatch).status, 401);

  const auto& batches = cms().pop().batches();
  ASSERT_EQ(batches.size(), 7u);
  EXPECT_TRUE(batches[0].signedBatch);
  EXPECT_EQ(batches[0].status, 200);
  EXPECT_EQ(batches[1].refusal, "invalid signature");
  auto accepted = cms().pop().acceptedEntries();
  ASSERT_EQ(accepted.size(), 2u);
  EXPECT_EQ(accepted[0]["client_event_id"], "e-1");
  EXPECT_EQ(accepted[1]["client_event_id"], "e-4");
  EXPECT_EQ(cms().log().count("player/content-proof-of-play"), 7u);

  std::vector<std::string> seen;
  for (const auto& r : cms().log().all()) seen.push_back(r.apiPath() + " " + std::to_string(r.status));
  std::vector<std::string> expected = {"player/pop-key 200",
                                       "player/pop-key 200",
                                       "player/content-proof-of-play 200",
                                       "player/content-proof-of-play 401",
                                       "player/content-proof-of-play 401",
                                       "player/content-proof-of-play 401",
                                       "player/content-proof-of-play 401",
                                       "player/pop-key 200",
                                       "player/content-proof-of-play 200",
                                       "player/content-proof-of-play 401"};
  EXPECT_EQ(seen, expected);
}

TEST_F(CmsApiTest, SignedScreenshotAndDiagnosticsUploadsAreParsed) {
  const std::string key = parsed(postJson("player/pop-key", json::object({{"player_code", "SHOT1"}})))["key"];
  const std::string image = std::string("\xff\xd8\xff\xe0", 4) + std::string(5000, 'j');
  const std::string ts = "1800000000";
  auto sig = lvsim::PopService::sign(key, ts, "SHOT1", lvsim::sha256Hex(image));
  auto parts = [&](const std::string& signature) {
    return std::vector<lvsim::FormPart>{{"player_code", "", "", "SHOT1"},
                                        {"reason", "", "", "requested"},
                                        {"ts", "", "", ts},
                                        {"signature", "", "", signature},
                                        {"request_id", "", "", "req-9"},
                                        {"image", "proof.jpg", "application/octet-stream", image}};
  };
  EXPECT_EQ(upload("player/screenshot", parts(*sig)).status, 201);
  EXPECT_EQ(upload("player/screenshot", parts(std::string(64, 'a'))).status, 401);
  ASSERT_EQ(cms().pop().screenshots().size(), 2u);
  const auto& shot = cms().pop().screenshots()[0];
  EXPECT_TRUE(shot.signedUpload);
  EXPECT_EQ(shot.image, image);
  EXPECT_EQ(shot.imageFilename, "proof.jpg");
  EXPECT_EQ(shot.fields.at("request_id"), "req-9");

  auto diag = upload("player-diagnostics/upload", {{"player_code", "", "", "SHOT1"},
                                                   {"mac_address", "", "", "02:00:00:aa:bb:cc"},
                                                   {"reason", "", "", "manual"},
                                                   {"file", "lumenvia_debug.log", "text/plain", "line 1\nline 2\n"}});
  EXPECT_EQ(diag.status, 200) << diag.body;
  EXPECT_EQ(upload("player-diagnostics/upload", {{"player_code", "", "", "SHOT1"}}).status, 400);
  ASSERT_EQ(cms().diagnostics().uploads().size(), 2u);
  const auto& up = cms().diagnostics().uploads()[0];
  EXPECT_EQ(up.filename, "lumenvia_debug.log");
  EXPECT_EQ(up.file, "line 1\nline 2\n");
  EXPECT_EQ(up.fields.at("mac_address"), "02:00:00:aa:bb:cc");

  // The log keeps the multipart body as sent, in field order.
  auto logged = cms().log().to("player-diagnostics/upload")[0].form();
  ASSERT_TRUE(logged.valid);
  EXPECT_EQ(logged.names(), (std::vector<std::string>{"player_code", "mac_address", "reason", "file"}));
}

TEST_F(CmsApiTest, AdProofOfPlayKioskRuntimeAndDataFeeds) {
  json ad = json::object({{"player_code", "AD1"}, {"slot_timeline_id", "T7"}, {"status", "completed"}});
  EXPECT_EQ(postJson("player/ad-campaign-proof-of-play", ad).status, 201);
  EXPECT_EQ(postJson("player/ad-campaign-proof-of-play", json::array()).status, 400);
  ASSERT_EQ(cms().adPop().records().size(), 1u);
  EXPECT_EQ(cms().adPop().records()[0]["slot_timeline_id"], "T7");

  cms().kiosk().addApproval("req 1", "K1");
  json approve = json::object({{"decision", "approve"}});
  EXPECT_EQ(postJson("kiosk-runtime/approvals/req%201?player=K1", approve).status, 200);
  EXPECT_EQ(postJson("kiosk-runtime/approvals/req%201?player=K1", approve).status, 409);
  EXPECT_EQ(postJson("kiosk-runtime/approvals/other?player=K1", approve).status, 404);
  EXPECT_EQ(cms().kiosk().decisionFor("req 1").value_or(""), "approve");
  json state = json::object({{"state", "error"}, {"sessionActive", false}});
  EXPECT_EQ(postJson("kiosk-runtime/v-42/status?player=K1", state).status, 200);
  ASSERT_EQ(cms().kiosk().statusReports().size(), 1u);
  EXPECT_EQ(cms().kiosk().statusReports()[0].versionId, "v-42");
  EXPECT_EQ(cms().kiosk().statusReports()[0].playerCode, "K1");

  json feed = json::object({{"dataFeed", json::object({{"columns", json::array()}, {"rows", json::array()}})}});
  cms().dataFeeds().setFeed("menu", feed);
  auto got = get(cms().baseUrl() + "data-feed/menu");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(parsed(got), feed);
  EXPECT_EQ(get(cms().baseUrl() + "data-feed/unknown").status, 404);
  EXPECT_EQ(get(cms().baseUrl()).status, 200);
  EXPECT_EQ(get(cms().baseUrl() + "no/such/route").status, 404);
}

TEST_F(CmsApiTest, ScriptedAnswersComeFirstThenTheSimulatorAnswersAgain) {
  cms().script("player/connection/", lvsim::ScriptedAnswer::json(500, json::object({{"error", "down"}})));
  cms().script("player/connection/", lvsim::ScriptedAnswer::reply(403, "{}", 2));
  EXPECT_EQ(postJson("player/connection/", pairingBody("m")).status, 500);
  EXPECT_EQ(postJson("player/connection/", pairingBody("m")).status, 403);
  EXPECT_EQ(postJson("player/connection/", pairingBody("m")).status, 403);
  EXPECT_EQ(postJson("player/connection/", pairingBody("m")).status, 200);

  // Stalled: the client's own time-out ends it; the log says so.
  cms().script("player/pop-key", lvsim::ScriptedAnswer::stalled());
  // The time-out leaves room for the handshake and the request on a busy machine: the simulator
  // notes the request only once it has read it.
  auto stalled = post("player/pop-key", R"({"player_code":"S"})", 5000);
  EXPECT_TRUE(stalled.timedOut);
  EXPECT_EQ(stalled.status, 0);
  ASSERT_FALSE(cms().log().to("player/pop-key").empty());
  EXPECT_EQ(cms().log().to("player/pop-key").back().outcome, "stalled");

  // Dropped: the connection closes without an answer.
  cms().script("player/pop-key", lvsim::ScriptedAnswer::dropped());
  auto dropped = post("player/pop-key", R"({"player_code":"S"})");
  EXPECT_FALSE(dropped.error.empty());
  EXPECT_EQ(dropped.status, 0);
  EXPECT_EQ(cms().log().to("player/pop-key").back().outcome, "dropped");

  // Delayed: the simulator's own answer, later.
  cms().script("player/pop-key", lvsim::ScriptedAnswer::delayed(400));
  auto delayed = post("player/pop-key", R"({"player_code":"S"})");
  EXPECT_EQ(delayed.status, 200);
  EXPECT_GE(delayed.elapsedMs, 380);
  EXPECT_TRUE(parsed(delayed)["key"].is_string());
}

TEST_F(CmsApiTest, MediaFilesWithAndWithoutLengthSlowStalledFailingAndRedirected) {
  std::string bytes(300 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  cms().media().addFile("clip.mp4", bytes);

  auto plain = get(cms().mediaUrl("clip.mp4"));
  EXPECT_EQ(plain.status, 200);
  EXPECT_TRUE(plain.body == bytes);
  EXPECT_EQ(plain.headers["content-length"], std::to_string(bytes.size()));
  EXPECT_EQ(plain.headers["content-type"], "video/mp4");

  auto chunked = get(cms().mediaUrl("clip.mp4") + "?transfer=chunked");
  EXPECT_TRUE(chunked.body == bytes);
  EXPECT_FALSE(chunked.has("content-length"));
  auto eof = get(cms().mediaUrl("clip.mp4") + "?transfer=eof");
  EXPECT_TRUE(eof.body == bytes);
  EXPECT_FALSE(eof.has("content-length"));

  auto slow = get(cms().mediaUrl("clip.mp4") + "?rate=600000");
  EXPECT_TRUE(slow.body == bytes);
  EXPECT_GE(slow.elapsedMs, 400);

  auto stalled = get(cms().mediaUrl("clip.mp4") + "?stall_after=1000", 800);
  EXPECT_TRUE(stalled.timedOut);
  EXPECT_EQ(stalled.status, 200);
  EXPECT_EQ(stalled.body, bytes.substr(0, 1000));

  EXPECT_EQ(get(cms().mediaUrl("clip.mp4") + "?status=500").status, 500);
  EXPECT_EQ(get(cms().mediaUrl("missing.mp4")).status, 404);
  EXPECT_EQ(cms().media().completedDownloads("clip.mp4"), 4);

  cms().log().clear();
  const std::string origin = "https://127.0.0.1:" + std::to_string(cms().port());
  auto redirected = get(origin + "/redirect/3/media/clip.mp4?transfer=chunked");
  EXPECT_EQ(redirected.status, 200);
  EXPECT_TRUE(redirected.body == bytes);
  EXPECT_EQ(cms().log().summary(),
            "GET /redirect/3/media/clip.mp4?transfer=chunked -> 302 (answered)\n"
            "GET /redirect/2/media/clip.mp4?transfer=chunked -> 302 (answered)\n"
            "GET /redirect/1/media/clip.mp4?transfer=chunked -> 302 (answered)\n"
            "GET /media/clip.mp4?transfer=chunked -> 200 (answered)\n");

  Fetch toHttp;
  toHttp.url = origin + "/redirect-http/media/clip.mp4";
  toHttp.followRedirects = false;
  auto hop = simtest::fetch(toHttp, stack().caFile());
  EXPECT_EQ(hop.status, 302);
  EXPECT_EQ(hop.headers["location"], "http://127.0.0.1:" + std::to_string(cms().httpPort()) + "/media/clip.mp4");
}

}  // namespace
