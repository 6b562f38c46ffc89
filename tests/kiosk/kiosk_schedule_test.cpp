// The kiosk schedule rules: activity (overnight windows, dates, days), the winner, the next
// change, texts for people, the zone wall clock and approval expiry.
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include "core/paths.hpp"
#include "core/time_format.hpp"
#include "services/linux_kiosk_schedule.hpp"
#include "support/temp_home.hpp"

using namespace lv;
using std::chrono::hours;
using std::chrono::minutes;

namespace {
// 2025-03-07 is a Friday.
WallTime at(int day, int hour, int minute = 0, int month = 3) { return kioskWallFromFields(2025, month, day, hour, minute); }

KioskSchedule schedule(const json& j) { return KioskSchedule::fromJson(j); }

KioskScheduleEntry entry(const std::string& campaign, const json& sched, const std::string& source = "player",
                         const std::string& published = "2025-01-01", const std::string& version = "") {
  KioskScheduleEntry e;
  e.payload.campaignId = campaign;
  e.payload.versionId = version.empty() ? campaign + "-v1" : version;
  e.payload.publishedAt = published;
  e.schedule = schedule(sched);
  e.source = source;
  return e;
}
}  // namespace

TEST(KioskScheduleRules, OvernightWindowBelongsToTheDayItOpened) {
  auto fridayNights = schedule(json{{"days", {5}}, {"startTime", "22:00"}, {"endTime", "06:00"}});
  EXPECT_TRUE(fridayNights.overnight());
  EXPECT_TRUE(fridayNights.activeAt(at(7, 23, 30)));   // Friday
  EXPECT_TRUE(fridayNights.activeAt(at(8, 5, 30)));    // Saturday morning
  EXPECT_FALSE(fridayNights.activeAt(at(7, 5, 30)));   // opened on Thursday
  EXPECT_FALSE(fridayNights.activeAt(at(8, 6, 0)));
  EXPECT_FALSE(fridayNights.activeAt(at(7, 21, 59)));

  auto lastNight = schedule(json{{"endDate", "2025-03-07"}, {"startTime", "22:00"}, {"endTime", "02:00"}});
  EXPECT_TRUE(lastNight.activeAt(at(8, 1, 59)));
  EXPECT_FALSE(lastNight.activeAt(at(8, 22, 0)));

  auto office = schedule(json{{"days", {1, 2, 3, 4, 5}}, {"startTime", "09:00"}, {"endTime", "17:00"},
                              {"startDate", "2025-03-03"}});
  EXPECT_FALSE(office.activeAt(at(3, 8, 59)));
  EXPECT_TRUE(office.activeAt(kioskWallFromFields(2025, 3, 3, 9, 0, 59)));
  EXPECT_FALSE(office.activeAt(at(3, 17, 0)));
  EXPECT_FALSE(office.activeAt(at(8, 12, 0)));  // Saturday
  EXPECT_FALSE(office.activeAt(at(28, 12, 0, 2)));  // before the first day
}

TEST(KioskScheduleRules, WinnerPrefersPlayerEntriesThenLaterPublication) {
  std::vector<KioskScheduleEntry> entries{entry("g1", json::object(), "group", "2025-03-02"),
                                          entry("p1", json::object(), "player", "2025-01-01"),
                                          entry("g2", json::object(), "group", "2025-09-09")};
  EXPECT_EQ(KioskScheduleResolver::activeAtWall(at(7, 12), entries)->payload.campaignId, "p1");
  std::vector<KioskScheduleEntry> groups{entry("g1", json::object(), "group", "2025-03-02"),
                                         entry("g2", json::object(), "group", "2025-03-02"),
                                         entry("g0", json::object(), "group", "2025-03-01")};
  EXPECT_EQ(KioskScheduleResolver::activeAtWall(at(7, 12), groups)->payload.campaignId, "g1");
  EXPECT_FALSE(KioskScheduleResolver::activeAtWall(at(7, 12), {}));
}

TEST(KioskScheduleRules, NextChange) {
  EXPECT_FALSE(KioskScheduleResolver::nextChangeWall(at(7, 12), {}));
  EXPECT_FALSE(KioskScheduleResolver::nextChangeWall(at(7, 12), {entry("a", json::object())}));

  std::vector<KioskScheduleEntry> day{entry("lunch", json{{"startTime", "12:00"}, {"endTime", "14:00"}}),
                                      entry("base", json::object(), "group")};
  WallTime now = kioskWallFromFields(2025, 3, 7, 12, 30, 42);
  EXPECT_EQ(KioskScheduleResolver::nextChangeWall(now, day), at(7, 14));
  EXPECT_EQ(KioskScheduleResolver::nextChangeWall(at(7, 14), day), at(8, 12));
  EXPECT_EQ(KioskScheduleResolver::describeChange(now, at(7, 14)), "14:00");
  EXPECT_EQ(KioskScheduleResolver::describeChange(now, at(8, 12)), "Sat 12:00");

  // The same campaign in a new version at a boundary is no change.
  std::vector<KioskScheduleEntry> versions{entry("menu", json{{"startTime", "06:00"}, {"endTime", "12:00"}}, "player", "b", "v2"),
                                           entry("menu2", json::object(), "group")};
  versions[1].payload.campaignId = "menu";
  EXPECT_FALSE(KioskScheduleResolver::nextChangeWall(at(7, 8), versions));

  // Beyond nine days: none.
  std::vector<KioskScheduleEntry> later{entry("later", json{{"startDate", "2025-04-01"}})};
  EXPECT_FALSE(KioskScheduleResolver::nextChangeWall(at(7, 8), later));
  EXPECT_EQ(KioskScheduleResolver::nextChangeWall(at(28, 8), later), at(1, 0, 0, 4));
}

TEST(KioskScheduleRules, Describe) {
  struct Case {
    json schedule;
    std::string text;
  } cases[] = {
      {json::object(), "always"},
      {json{{"days", {1, 2, 3, 4, 5}}, {"startTime", "9:00"}, {"endTime", "17:30"}}, "Mon\u2013Fri 09:00\u201317:30"},
      {json{{"days", {6, 0}}}, "Sat\u2013Sun all day"},
      {json{{"days", {3, 1}}, {"startTime", "22:00"}, {"endTime", "02:00"}}, "Mon, Wed 22:00\u201302:00"},
      {json{{"endDate", "2025-03-09"}}, "every day all day (\u2026\u20139 Mar)"},
      {json{{"startDate", "2025-12-01"}, {"endDate", "2026-01-31"}}, "every day all day (1 Dec\u201331 Jan)"},
  };
  for (const auto& c : cases) EXPECT_EQ(schedule(c.schedule).describe(), c.text) << c.schedule;
  EXPECT_EQ(KioskSchedule::_prettyDate("2025-13-xx"), "xx Dec");
  EXPECT_EQ(KioskSchedule::_prettyDate("2025-00-05"), "5 Jan");
}

TEST(KioskScheduleRules, ApprovalExpiryText) {
  WallTime now = utcTime(2025, 3, 1, 12);
  KioskApproval a;
  EXPECT_FALSE(a.expiresIn(now));
  struct Case {
    std::chrono::seconds left;
    std::string text;
  } cases[] = {
      {-std::chrono::seconds(60), "Expires in less than a minute"},
      {std::chrono::seconds(59), "Expires in less than a minute"},
      {minutes(5) + std::chrono::seconds(59), "Expires in 5 min"},
      {minutes(59), "Expires in 59 min"},
      {hours(47) + minutes(59), "Expires in 47 h"},
      {hours(48), "Expires in 2 days"},
  };
  for (const auto& c : cases) {
    a.expiresAt = now + c.left;
    EXPECT_EQ(a.expiresIn(now), c.text) << c.left.count();
  }
}

TEST(KioskScheduleRules, BreaksUseInstants) {
  auto set = KioskScheduleSet::fromJson(json{{"interrupts",
                                              {json{{"id", "a"}, {"starts_at", "2025-03-01T10:00:00Z"}, {"ends_at", "2025-03-01T10:10:00Z"}},
                                               json{{"id", "b"}, {"starts_at", "2025-03-01T10:05:00Z"}, {"ends_at", "2025-03-01T10:20:00Z"}}}}});
  EXPECT_FALSE(set.interruptAt(utcTime(2025, 3, 1, 9, 59)));
  EXPECT_EQ(set.interruptAt(utcTime(2025, 3, 1, 10, 7))->id, "a");
  EXPECT_EQ(set.interruptAt(utcTime(2025, 3, 1, 10, 10))->id, "b");
  EXPECT_FALSE(set.interruptAt(utcTime(2025, 3, 1, 10, 20)));
}

// The zone's wall clock: offsets from `date`, asked at most once per zone every 600 s, in the
// background and bounded in time.
class KioskWallClock : public ::testing::Test {
 protected:
  void SetUp() override {
    KioskClock::_offsets.clear();
    fakes.add("date", "printf '%s\\n' \"$(cat \"$0.offset\" 2>/dev/null || echo +0530)\"; echo \"$TZ\" >> \"$0.tz\"");
  }
  void TearDown() override { KioskClock::_offsets.clear(); }
  void answer(const std::string& text) { g_file_set_contents((fakes.dir() + "/date.offset").c_str(), text.c_str(), -1, nullptr); }
  void prepare(const std::string& zone, WallTime t) { lvtest::runTask(KioskClock::prepare(zone, t)); }
  lvtest::VirtualTime time;
  lvtest::FakePrograms fakes;
};

TEST_F(KioskWallClock, UsesTheZoneOffsetAndReusesItFor600Seconds) {
  WallTime t = utcTime(2025, 3, 30, 0, 59, 30);
  prepare("Asia/Kolkata", t);
  EXPECT_EQ(KioskClock::wall(t, std::string("Asia/Kolkata")), kioskWallFromFields(2025, 3, 30, 6, 29, 30));
  ASSERT_EQ(fakes.calls("date").size(), 1u);
  EXPECT_EQ(fakes.calls("date")[0], (std::vector<std::string>{"+%z"}));
  answer("+0200");  // the zone changed its offset (daylight saving)
  EXPECT_EQ(KioskClock::wall(t + std::chrono::seconds(599), std::string("Asia/Kolkata")),
            kioskWallFromFields(2025, 3, 30, 6, 39, 29));
  lvtest::pumpLoop(20);
  EXPECT_EQ(fakes.calls("date").size(), 1u);
  // Stale: the old offset holds while the question runs, the new one once it is answered.
  EXPECT_EQ(KioskClock::wall(t + std::chrono::seconds(600), std::string("Asia/Kolkata")),
            kioskWallFromFields(2025, 3, 30, 6, 39, 30));
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return KioskClock::_offsets["Asia/Kolkata"].first == std::chrono::minutes(120); }));
  EXPECT_EQ(KioskClock::wall(t + std::chrono::seconds(600), std::string("Asia/Kolkata")),
            kioskWallFromFields(2025, 3, 30, 3, 9, 30));
  EXPECT_EQ(fakes.calls("date").size(), 2u);
  gchar* tz = nullptr;
  g_file_get_contents((fakes.dir() + "/date.tz").c_str(), &tz, nullptr, nullptr);
  EXPECT_STREQ(tz, "Asia/Kolkata\nAsia/Kolkata\n");
  g_free(tz);
}

TEST_F(KioskWallClock, UnusableZonesGiveLocalTime) {
  WallTime t = utcTime(2025, 7, 1, 12, 0, 0);
  LocalParts p = localParts(t);
  WallTime local = kioskWallFromFields(p.year, p.month, p.day, p.hour, p.minute, p.second);
  // A zone file's name, never a path of its own, the ":" file form or a way up.
  for (std::string zone : {"../etc/passwd", "../x", "/etc/passwd", ":UTC", "Nowhere/City", "Europe", "",
                           "/Europe/Berlin", ":Europe/Berlin", "Europe/../Europe/Berlin"}) {
    prepare(zone, t);
    EXPECT_EQ(KioskClock::wall(t, zone), local) << zone;
  }
  EXPECT_EQ(KioskClock::wall(t, std::nullopt), local);
  lvtest::pumpLoop(20);
  EXPECT_TRUE(fakes.calls("date").empty());
  for (std::string zone : {"UTC", "GMT", "Japan", "EST5EDT", "America/Argentina/Salta", "Etc/GMT+5", "Europe/Berlin"})
    EXPECT_TRUE(KioskClock::usableZone(zone)) << zone;

  answer("garbage");
  prepare("Europe/Berlin", t);
  EXPECT_EQ(KioskClock::wall(t, std::string("Europe/Berlin")), local);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return fakes.calls("date").size() == 2; })) << "a failed answer is not kept";
  lvtest::pumpLoop(20);
  EXPECT_FALSE(KioskClock::_offsets.count("Europe/Berlin"));
}

// Links in the zone folder are followed only as far as the folder reaches.
TEST(KioskZoneNames, ALinkOutOfTheZoneFolderIsNoZone) {
  lvtest::TempHome home;
  std::string folder = home.path("zoneinfo");
  lv::makeDirs(folder + "/Area");
  ASSERT_TRUE(lv::writeFileAtomic(folder + "/Area/Town", "TZif"));
  ASSERT_EQ(symlink("Area/Town", (folder + "/Alias").c_str()), 0);
  ASSERT_TRUE(lv::writeFileAtomic(home.path("outside"), "TZif"));
  ASSERT_EQ(symlink(home.path("outside").c_str(), (folder + "/Escape").c_str()), 0);
  lv::Paths paths = lv::Paths::get();
  paths.zoneInfoDir = folder;
  lv::Paths::set(paths);
  EXPECT_TRUE(KioskClock::usableZone("Area/Town"));
  EXPECT_TRUE(KioskClock::usableZone("Alias"));
  EXPECT_FALSE(KioskClock::usableZone("Escape"));
  EXPECT_FALSE(KioskClock::usableZone("Area"));
}

// The zone folder's tables and lists are files too, but no zone: such a schedule keeps local time.
TEST_F(KioskWallClock, OnlyFilesOfZoneDataAreZones) {
  lvtest::TempHome home;
  std::string folder = home.path("zoneinfo");
  const std::pair<std::string, std::string> files[] = {
      {"zone.tab", "# tz zone descriptions\nDE\t+5230+01322\tEurope/Berlin\n"},
      {"tzdata.zi", "# version 2024a\nR d 1916 o - Ap 30 23 1 S\n"},
      {"leap-seconds.list", "#\tIn the following text\n2272060800\t10\t# 1 Jan 1972\n"},
      {"Empty", ""},
      {"Short", "TZ"},
      {"Area/Town", std::string("TZif2\0\0\0", 8)},
  };
  for (const auto& [name, content] : files) ASSERT_TRUE(lv::writeFileAtomic(folder + "/" + name, content));
  lv::Paths paths = lv::Paths::get();
  paths.zoneInfoDir = folder;
  lv::Paths::set(paths);
  EXPECT_TRUE(KioskClock::usableZone("Area/Town"));
  WallTime t = utcTime(2025, 7, 1, 12, 0, 0);
  LocalParts p = localParts(t);
  WallTime local = kioskWallFromFields(p.year, p.month, p.day, p.hour, p.minute, p.second);
  for (std::string zone : {"zone.tab", "tzdata.zi", "leap-seconds.list", "Empty", "Short"}) {
    EXPECT_FALSE(KioskClock::usableZone(zone)) << zone;
    prepare(zone, t);
    EXPECT_EQ(KioskClock::wall(t, zone), local) << zone;
  }
  lvtest::pumpLoop(20);
  EXPECT_TRUE(fakes.calls("date").empty());
}

TEST_F(KioskWallClock, AHungDateNeverHoldsUpTheLoopAndIsStopped) {
  fakes.add("date", "exec sleep 600");
  WallTime t = utcTime(2025, 7, 1, 12, 0, 0);
  LocalParts p = localParts(t);
  WallTime local = kioskWallFromFields(p.year, p.month, p.day, p.hour, p.minute, p.second);
  EXPECT_EQ(KioskClock::wall(t, std::string("Asia/Tokyo")), local) << "answers at once, before `date` has";
  auto prepared = lv::launch(KioskClock::prepare("Asia/Tokyo", t));
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return fakes.calls("date").size() == 1; }));
  lvtest::pumpLoop(50);
  EXPECT_FALSE(prepared.isDone());
  EXPECT_EQ(fakes.calls("date").size(), 1u) << "one question per zone at a time";
  time.advance(KioskClock::kDateLimit);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return prepared.isDone(); }));
  EXPECT_EQ(KioskClock::wall(t, std::string("Asia/Tokyo")), local);
}

TEST(KioskWallClockRealDate, FollowsTheSystemZoneRules) {
  KioskClock::_offsets.clear();
  WallTime t = Clock::instance().now();
  GTimeZone* tz = g_time_zone_new_identifier("America/New_York");
  ASSERT_NE(tz, nullptr);
  GDateTime* utc = g_date_time_new_from_unix_utc(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
  GDateTime* there = g_date_time_to_timezone(utc, tz);
  WallTime expected = kioskWallFromFields(g_date_time_get_year(there), g_date_time_get_month(there),
                                          g_date_time_get_day_of_month(there), g_date_time_get_hour(there),
                                          g_date_time_get_minute(there), g_date_time_get_second(there));
  g_date_time_unref(there);
  g_date_time_unref(utc);
  g_time_zone_unref(tz);
  lvtest::runTask(KioskClock::prepare("America/New_York", t));
  EXPECT_EQ(KioskClock::wall(t, std::string("America/New_York")), expected);
  KioskClock::_offsets.clear();
}

// A player whose own zone is Tokyo shows a schedule in its zone's hours, whatever form the
// zone's name takes; a name that is no zone gives the player's local time.
TEST(KioskWallClockRealDate, ZoneNamesOfEveryFormUnderAnotherLocalZone) {
  KioskClock::_offsets.clear();
  std::string oldTz = g_getenv("TZ") ? g_getenv("TZ") : "";
  bool hadTz = g_getenv("TZ") != nullptr;
  g_setenv("TZ", "Asia/Tokyo", TRUE);
  tzset();
  WallTime t = Clock::instance().now();
  auto wallIn = [&](const char* identifier) {
    GTimeZone* tz = g_time_zone_new_identifier(identifier);
    GDateTime* utc = g_date_time_new_from_unix_utc(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
    GDateTime* there = g_date_time_to_timezone(utc, tz);
    WallTime w = kioskWallFromFields(g_date_time_get_year(there), g_date_time_get_month(there), g_date_time_get_day_of_month(there),
                                     g_date_time_get_hour(there), g_date_time_get_minute(there), g_date_time_get_second(there));
    g_date_time_unref(there);
    g_date_time_unref(utc);
    g_time_zone_unref(tz);
    return w;
  };
  for (std::string zone : {"UTC", "GMT", "Europe/Berlin"}) {
    lvtest::runTask(KioskClock::prepare(zone, t));
    EXPECT_EQ(KioskClock::wall(t, zone), wallIn(zone.c_str())) << zone;
  }
  for (std::string zone : {"/etc/passwd", "../x", ":UTC"}) {
    lvtest::runTask(KioskClock::prepare(zone, t));
    EXPECT_EQ(KioskClock::wall(t, zone), wallIn("Asia/Tokyo")) << zone;
  }
  if (hadTz)
    g_setenv("TZ", oldTz.c_str(), TRUE);
  else
    g_unsetenv("TZ");
  tzset();
  KioskClock::_offsets.clear();
}
