// Kiosk messages and records: tolerant reading, the runtime document check, page URLs and the
// page-state channel.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/time_format.hpp"
#include "services/linux_kiosk_model.hpp"

using namespace lv;

namespace {
json payloadJson(const std::string& url = "https://cdn.example.com/rt/v7.json", const std::string& playerUrl = "") {
  return json{{"campaign_id", "c1"}, {"name", "Menu"},   {"version_id", "v7"}, {"version_no", 7},
              {"published_at", "2025-03-01T10:00:00Z"}, {"url", url}, {"player_url", playerUrl}};
}

KioskSchedule scheduleOf(const json& j) { return KioskSchedule::fromJson(j); }

class KioskWebBase : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LUMENVIA_KIOSK_WEB_BASE", "https://kiosk.test/", 1); }
  void TearDown() override { unsetenv("LUMENVIA_KIOSK_WEB_BASE"); }
};
}  // namespace

TEST_F(KioskWebBase, PublishMessageNeedsIdsAndAWebRuntimeUrl) {
  auto publish = [](json data) {
    json m{{"action", "publish_kiosk_campaign"}, {"data", data}};
    return KioskMessage::parse(m.dump());
  };
  auto ok = publish(payloadJson());
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->set.campaigns.size(), 1u);
  EXPECT_EQ(ok->set.campaigns[0].source, "player");
  EXPECT_EQ(ok->set.campaigns[0].schedule.describe(), "always");
  EXPECT_EQ(ok->set.campaigns[0].payload.label(), "Menu v7");
  EXPECT_FALSE(ok->clear());

  EXPECT_FALSE(publish(payloadJson("ftp://cdn.example.com/rt.json")));
  EXPECT_FALSE(publish(payloadJson("https:///no-host")));
  json noCampaign = payloadJson();
  noCampaign["campaign_id"] = "  ";
  EXPECT_FALSE(publish(noCampaign));
  json noVersion = payloadJson();
  noVersion.erase("version_id");
  EXPECT_FALSE(publish(noVersion));

  EXPECT_FALSE(KioskMessage::parse("not json"));
  EXPECT_FALSE(KioskMessage::parse("[1]"));
  EXPECT_FALSE(KioskMessage::parse(R"({"action":"kiosk_schedule","data":[]})"));
  EXPECT_FALSE(KioskMessage::parse(R"({"action":"other"})"));
  auto cleared = KioskMessage::parse(R"({"action":"clear_kiosk_campaign"})");
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->clear());
  auto bare = KioskMessage::parse(R"({"action":"kiosk_schedule","campaigns":[]})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->clear());
}

TEST_F(KioskWebBase, PlayerUrlFallsBackToTheKioskPlayPage) {
  const std::string runtime = "https://cdn.example.com/rt/v7.json?a=1&b=2";
  const std::string kioskPlay =
      "https://kiosk.test/kiosk-play?runtime=https%3A%2F%2Fcdn.example.com%2Frt%2Fv7.json%3Fa%3D1%26b%3D2";
  struct Case {
    std::string playerUrl;
    std::string expected;
  } cases[] = {
      {"", kioskPlay},
      {"not a url", kioskPlay},
      {"ftp://pages.example.com/p", kioskPlay},
      {"https://CDN.example.com/page", kioskPlay},  // same host as the runtime document
      {"https://pages.example.com/p?x=1", "https://pages.example.com/p?x=1"},
  };
  for (const auto& c : cases) {
    auto p = KioskPayload::fromJson(payloadJson(runtime, c.playerUrl));
    ASSERT_TRUE(p) << c.playerUrl;
    EXPECT_EQ(p->playerUrl, c.expected) << c.playerUrl;
  }
  EXPECT_EQ(encodeUriComponent("a b!~*'()-_.é"), "a%20b!~*'()-_.%C3%A9");
  EXPECT_EQ(encodeQueryComponent("A b!*"), "A+b%21%2A");
}

TEST(KioskSchedule, ReadingRules) {
  auto s = scheduleOf(json{{"days", {"1", 2.7, 9, 2}}, {"startTime", "9:30"}, {"endTime", "17:05:59"}});
  EXPECT_EQ(s.days, (std::vector<int>{1, 2}));
  EXPECT_EQ(s.startTime, 570);
  EXPECT_EQ(s.endTime, 17 * 60 + 5);
  EXPECT_TRUE(scheduleOf(json{{"days", {0, 1, 2, 3, 4, 5, 6}}}).days.empty());

  for (json times : {json{{"startTime", "08:00"}, {"endTime", "08:00"}}, json{{"startTime", "08:00"}},
                     json{{"startTime", "08:00"}, {"endTime", "25:00"}}, json{{"startTime", "8h"}, {"endTime", "9:00"}}}) {
    auto w = scheduleOf(times);
    EXPECT_FALSE(w.startTime) << times;
    EXPECT_FALSE(w.endTime) << times;
  }
  auto dates = scheduleOf(json{{"startDate", "2025-2-1"}, {"endDate", " 2025-02-28 "}});
  EXPECT_FALSE(dates.startDate);
  EXPECT_EQ(dates.endDate, "2025-02-28");
  EXPECT_EQ(scheduleOf(json("always")), KioskSchedule{});
}

TEST(KioskScheduleSet, DropsBadAndRepeatedElementsAndRoundTrips) {
  json approvalBase{{"campaign_id", "c9"}, {"schedule", {{"days", {1, 2, 3, 4, 5}}}}};
  json a1 = approvalBase, a2 = approvalBase, a3 = approvalBase, a4 = approvalBase, a5 = approvalBase;
  a1["request_id"] = "req-1";
  a1["name"] = "";
  a1["expires_at"] = "2025-03-01T12:00:00+01:00";
  a1["replaces"] = json::array({json{{"campaign_id", "c1"}}, 5});
  a2["request_id"] = "req-1";  // repeated
  a3["request_id"] = "a/b";
  a4["request_id"] = std::string(81, 'x');
  a5["request_id"] = std::string(80, 'y');
  a5["name"] = "Lunch";
  json c2 = payloadJson();
  c2["name"] = "Second";
  json bad = payloadJson("ftp://x/y");
  bad["campaign_id"] = "c2";
  json data{
      {"time_zone", "Europe/Berlin"},
      {"campaigns", {payloadJson(), c2, bad, "junk"}},
      {"approvals", {a1, a2, a3, a4, a5}},
      {"interrupts",
       {json{{"id", "b1"}, {"name", " Promo "}, {"starts_at", "2025-03-01T10:00:00Z"}, {"ends_at", "2025-03-01T12:00:00Z"}},
        json{{"id", "b2"}, {"starts_at", "2025-03-01T10:00:00Z"}, {"ends_at", "2025-03-01T10:00:00Z"}},
        json{{"id", "b3"}, {"starts_at", "2025-03-01T10:00:00Z"}, {"ends_at", "2025-03-01T10:05:00Z"}}}},
  };
  auto m = KioskMessage::parse(json{{"action", "kiosk_schedule"}, {"data", data}}.dump());
  ASSERT_TRUE(m);
  const auto& set = m->set;
  EXPECT_EQ(set.timeZone, "Europe/Berlin");
  ASSERT_EQ(set.campaigns.size(), 1u);  // the second "c1" and the ftp one are dropped
  EXPECT_EQ(set.campaigns[0].payload.name, "Menu");
  ASSERT_EQ(set.approvals.size(), 2u);
  EXPECT_EQ(set.approvals[0].name, "Kiosk campaign");
  ASSERT_EQ(set.approvals[0].replaces.size(), 1u);
  EXPECT_EQ(set.approvals[0].replaces[0].name, "Another kiosk campaign");
  EXPECT_EQ(set.approvals[0].expiresAt, utcTime(2025, 3, 1, 11));
  EXPECT_EQ(set.approvals[1].name, "Lunch");
  ASSERT_EQ(set.interrupts.size(), 2u);
  EXPECT_EQ(set.interrupts[0].name, " Promo ");  // names are kept as written
  EXPECT_EQ(set.interrupts[0].endsAt, utcTime(2025, 3, 1, 10, 15));
  EXPECT_EQ(set.interrupts[1].id, "b3");

  auto again = KioskScheduleSet::fromJson(json::parse(set.toJson().dump()));
  EXPECT_EQ(again, set);
  EXPECT_EQ(again.toJson().dump(), set.toJson().dump());
  EXPECT_EQ(set.toJson()["interrupts"][0]["ends_at"], "2025-03-01T10:15:00.000Z");
  EXPECT_EQ(set.campaigns[0].toJson().dump(),
            R"({"campaign_id":"c1","name":"Menu","version_id":"v7","version_no":7,"published_at":"2025-03-01T10:00:00Z",)"
            R"("url":"https://cdn.example.com/rt/v7.json","player_url":"https://kiosk.lumenvia.io/kiosk-play?runtime=)"
            R"(https%3A%2F%2Fcdn.example.com%2Frt%2Fv7.json","schedule":{"startDate":null,"endDate":null,"startTime":null,)"
            R"("endTime":null,"days":[]},"source":"player"})");
}

TEST(KioskDocument, Validation) {
  KioskPayload p = *KioskPayload::fromJson(payloadJson());
  EXPECT_EQ(validateKioskDocument(p, R"({"version_id":"v7","document":{"schemaVersion":1}})"), std::nullopt);
  EXPECT_EQ(validateKioskDocument(p, "{"), "document is not JSON");
  EXPECT_EQ(validateKioskDocument(p, "[]"), "document is not an object");
  EXPECT_EQ(validateKioskDocument(p, R"({"version_id":"v8","document":{"schemaVersion":1}})"),
            "document is for another version");
  EXPECT_EQ(validateKioskDocument(p, R"({"document":{"schemaVersion":1}})"), "document is for another version");
  EXPECT_EQ(validateKioskDocument(p, R"({"version_id":"v7","document":{"schemaVersion":null}})"),
            "document has no schemaVersion");
  EXPECT_EQ(validateKioskDocument(p, R"({"version_id":"v7","document":[]})"), "document has no schemaVersion");
  KioskPayload numeric = p;
  numeric.versionId = "42";
  EXPECT_EQ(validateKioskDocument(numeric, R"({"version_id":42,"document":{"schemaVersion":"2"}})"), std::nullopt);
  std::string big = R"({"version_id":"v7","document":{"schemaVersion":1},"pad":")" + std::string(10'485'760, 'x') + "\"}";
  EXPECT_EQ(validateKioskDocument(p, big), "document is over 10 MB");
}

TEST(KioskPageState, FromTitle) {
  EXPECT_EQ(kioskPageStateFromTitle("lqk:  READY "), KioskPageState::ready);
  EXPECT_EQ(kioskPageStateFromTitle("lqk:session"), KioskPageState::session);
  EXPECT_EQ(kioskPageStateFromTitle("LQK:ready"), KioskPageState::none);
  EXPECT_EQ(kioskPageStateFromTitle("lqk:dancing"), KioskPageState::none);
  EXPECT_EQ(kioskPageStateFromTitle("Menu"), KioskPageState::none);
}
