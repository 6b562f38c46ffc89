// Advertising slots: recognition, the creative (what plays, its name and type), the UTC flight
// window and the schedule gate of every media item.
#include <gtest/gtest.h>

#include <fstream>

#include "ad_test_support.hpp"
#include "core/paths.hpp"
#include "core/time_format.hpp"
#include "support/temp_home.hpp"

using namespace lv;
using adtest::adItem;
using adtest::AdItemFields;

namespace {

MediaItemPtr parsed(const std::string& text) { return MediaItem::fromJson(ordered_json::parse(text)); }

}  // namespace

TEST(AdSlotRecognition, Table) {
  struct Row {
    const char* item;
    bool isAd;
    bool isSlot;
  };
  const Row rows[] = {
      {R"({"mediaType":"AD_SLOT"})", true, true},
      {R"({"mediaType":"ad/video"})", true, true},
      {R"({"mediaType":"ad_banner"})", true, true},
      {R"({"mediaType":"ad_one"})", true, true},
      {R"({"mediaType":"adx"})", false, false},
      {R"({"mediaType":"ads"})", false, false},
      {R"({"mediaType":"video","id":"AdSlot-12"})", true, true},
      {R"({"mediaType":"ad_slot","id":"adslot-12_creative"})", false, false},
      {R"({"mediaType":"video","settings":{"slot_timeline_id":"T7"}})", true, true},
      {R"({"mediaType":"video","settings":{"ad_campaign_id":""}})", false, false},
      {R"({"mediaType":"image","id":"banner"})", false, false},
  };
  for (const Row& row : rows) {
    MediaItemPtr item = parsed(row.item);
    EXPECT_EQ(MediaItemAdExtensions::isAd(*item), row.isAd) << row.item;
    EXPECT_EQ(mediaItemIsAdSlot(*item), row.isSlot) << row.item;
  }
}

TEST(AdSlotCreative, MediaTypeTable) {
  struct Row {
    lv::OptText creativeMediaType, kind, mediaType, url;
    const char* expected;
  };
  const lv::OptText none;
  const Row rows[] = {
      {none, "ad_slot", "ad_slot", "https://cdn.example/x/BANNER.PNG", "image/jpeg"},
      {none, "ad_slot", "ad_slot", "https://cdn.example/clip.mov", "video/mp4"},
      {none, "ad_slot", "ad_slot", "https://cdn.example/clip.webm", "video/webm"},
      {none, "ad_slot", "ad_slot", "https://cdn.example/a.gif", "image/jpeg"},
      // The query or fragment does not hide the ending of a video.
      {none, "ad_slot", "ad_slot", "https://cdn.example/clip.mp4?sig=1", "video/mp4"},
      {none, "ad_slot", "ad_slot", "https://cdn.example/clip.webm#t=3", "video/webm"},
      {none, none, "ad_slot", "https://cdn.example/photo.JPEG?w=1&h=2", "image/jpeg"},
      // A declared type wins unless it is an advertising type; the kind stands in for it.
      {"video/mp4", none, "ad_slot", "https://cdn.example/banner.png", "video/mp4"},
      {none, "image/png", "ad_slot", "https://cdn.example/clip.mp4", "image/png"},
      {"ad_slot", "video/mp4", "ad_slot", "https://cdn.example/clip.webm", "video/webm"},
      {"", "video/mp4", "ad_slot", "https://cdn.example/clip.webm", "video/webm"},
      // No known ending: the item's own type unless it is an advertising type.
      {none, none, "video", "https://cdn.example/stream", "video"},
      {none, none, "ad_slot", "https://cdn.example/stream", "image/jpeg"},
      {none, none, none, none, "image/jpeg"},
  };
  for (const Row& row : rows) {
    AdItemFields fields;
    fields.creativeMediaType = row.creativeMediaType;
    fields.kind = row.kind;
    fields.mediaType = row.mediaType;
    fields.creativeUrl = row.url;
    EXPECT_EQ(MediaItemAdExtensions::adCreativeMediaType(*adItem(fields)), row.expected) << row.url.value_or("-");
  }
}

TEST(AdSlotCreative, AddressesAndName) {
  AdItemFields remoteInSettings;
  remoteInSettings.creativeUrl = "https://cdn.example/ads/banner.png?v=2";
  remoteInSettings.mediaUrl = "/nowhere/cached.png";  // a local path that does not exist
  auto a = adItem(remoteInSettings);
  EXPECT_EQ(MediaItemAdExtensions::adRemoteCreativeUrl(*a), "https://cdn.example/ads/banner.png?v=2");
  EXPECT_EQ(MediaItemAdExtensions::adCreativeUrl(*a), "https://cdn.example/ads/banner.png?v=2");
  EXPECT_EQ(MediaItemAdExtensions::adCreativeName(*a), "banner.png");

  AdItemFields localInSettings;
  localInSettings.creativeUrl = "/srv/banner.png";
  localInSettings.mediaUrl = "https://cdn.example/b.png";
  auto b = adItem(localInSettings);
  EXPECT_EQ(MediaItemAdExtensions::adRemoteCreativeUrl(*b), "https://cdn.example/b.png");
  EXPECT_EQ(MediaItemAdExtensions::adCreativeUrl(*b), "https://cdn.example/b.png");

  AdItemFields named = remoteInSettings;
  named.creativeName = "";
  EXPECT_EQ(MediaItemAdExtensions::adCreativeName(*adItem(named)), "");

  AdItemFields nothing;
  nothing.withSettings = false;
  EXPECT_EQ(MediaItemAdExtensions::adCreativeUrl(*adItem(nothing)), "");
  EXPECT_EQ(MediaItemAdExtensions::adCreativeName(*adItem(nothing)), "");
}

// After the media download the item's URL is the local copy and the remote address sits in the
// settings: the copy plays (also offline), while name, type and proof of play keep the remote.
TEST(AdSlotCreative, DownloadedCopyPlays) {
  lvtest::TempHome home;
  const std::string local = home.path("media-cache/0f3a.mp4");
  makeDirs(home.path("media-cache"));
  std::ofstream(local) << "video";

  AdItemFields fields;
  fields.id = "adslot-9";
  fields.creativeUrl = "https://cdn.example/ads/clip.mp4?sig=1";
  fields.mediaUrl = local;
  MediaItemPtr item = adItem(fields);

  EXPECT_EQ(MediaItemAdExtensions::adCreativeUrl(*item), local);
  EXPECT_EQ(MediaItemAdExtensions::adRemoteCreativeUrl(*item), "https://cdn.example/ads/clip.mp4?sig=1");
  EXPECT_EQ(MediaItemAdExtensions::adCreativeName(*item), "clip.mp4");
  EXPECT_EQ(MediaItemAdExtensions::adCreativeMediaType(*item), "video/mp4");

  MediaItemPtr playable = MediaItemAdExtensions::playbackMedia(item);
  ASSERT_NE(playable, item);
  EXPECT_EQ(playable->mediaUrl, local);
  EXPECT_EQ(playable->mediaType, "video/mp4");
  EXPECT_EQ(playable->id, "adslot-9_creative");
  EXPECT_EQ(playable->settings, item->settings);
  EXPECT_EQ(playable->schedule, item->schedule);
  EXPECT_FALSE(playable->adScheduleRules);
  EXPECT_FALSE(MediaItemAdExtensions::isAd(*playable));
  EXPECT_FALSE(mediaItemIsAdSlot(*playable));

  AdProofOfPlayContext context;
  context.status = "completed";
  EXPECT_EQ(MediaItemAdExtensions::toProofOfPlayRequest(*item, context).creative_url,
            "https://cdn.example/ads/clip.mp4?sig=1");

  // The copy is gone (cache cleaned): the slot plays from the network again.
  std::remove(local.c_str());
  EXPECT_EQ(MediaItemAdExtensions::adCreativeUrl(*item), "https://cdn.example/ads/clip.mp4?sig=1");
  EXPECT_EQ(MediaItemAdExtensions::playbackMedia(item)->mediaUrl, "https://cdn.example/ads/clip.mp4?sig=1");
}

TEST(AdSlotCreative, PlaybackMediaOfOtherItems) {
  MediaItemPtr video = parsed(R"({"mediaType":"video","mediaUrl":"https://cdn.example/v.mp4","id":"v1"})");
  EXPECT_EQ(MediaItemAdExtensions::playbackMedia(video), video);

  MediaItemPtr unnamed = parsed(R"({"mediaType":"ad_slot","settings":{"creative_url":"https://cdn.example/a.png"}})");
  MediaItemPtr creative = MediaItemAdExtensions::playbackMedia(unnamed);
  EXPECT_EQ(creative->id, "ad_creative");
  EXPECT_EQ(creative->mediaUrl, "https://cdn.example/a.png");
  EXPECT_EQ(creative->mediaType, "image/jpeg");
}

// ---------------------------------------------------------------- flight window
class AdSlotFlight : public ::testing::Test {
 protected:
  void at(WallTime t) { time.clock().setWall(t); }
  lvtest::VirtualTime time;
};

TEST_F(AdSlotFlight, Table) {
  struct Row {
    lv::OptText startDate, endDate, startTime, endTime;
    WallTime now;
    bool shouldPlay;
    const char* reason;
    std::optional<bool> inDate, inTime;
  };
  const lv::OptText none;
  const auto n = std::nullopt;
  const Row rows[] = {
      {"2026-12-01", "2026-12-31", none, none, utcTime(2026, 12, 1), true, "in_schedule", true, n},
      {"2026-12-01", "2026-12-31", none, none, utcTime(2026, 12, 31, 23, 59, 59), true, "in_schedule", true, n},
      {"2026-12-01", "2026-12-31", none, none, utcTime(2027, 1, 1), false, "outside_date_range", false, n},
      {"2026-12-01", "2026-12-31", none, none, utcTime(2026, 11, 30, 23, 59, 59), false, "outside_date_range", false, n},
      {none, none, "22:00", "02:00", utcTime(2026, 12, 14, 23, 30), true, "in_schedule", n, true},
      {none, none, "22:00", "02:00", utcTime(2026, 12, 14, 1, 59, 59), true, "in_schedule", n, true},
      {none, none, "22:00", "02:00", utcTime(2026, 12, 14, 2, 0, 1), false, "outside_time_range", n, false},
      {none, none, "22:00", "02:00", utcTime(2026, 12, 14, 12, 0), false, "outside_time_range", n, false},
      {none, none, "09:00", "17:00", utcTime(2026, 12, 14, 17, 0), true, "in_schedule", n, true},
      {none, none, "09:00:30", "17:00", utcTime(2026, 12, 14, 9, 0, 29), false, "outside_time_range", n, false},
      {"2026-12-01", "2026-12-31", "09:00", "17:00", utcTime(2026, 12, 14, 18, 0), false, "outside_time_range", true,
       false},
      // A single start date (in the future) is a flight schedule, but no date test.
      {"2027-06-01", none, none, none, utcTime(2026, 12, 14), true, "in_schedule", n, n},
      // A start time without a colon does not parse: no time test, the end time counts.
      {none, none, "9", "17:00", utcTime(2026, 12, 14, 20, 0), true, "in_schedule", n, n},
      {none, none, none, none, utcTime(2026, 12, 14), false, "no_flight_schedule", n, n},
      {"  ", "x", "", "9", utcTime(2026, 12, 14), false, "no_flight_schedule", n, n},
      // Dates: out-of-range days roll over, date-times reduce to their UTC date, far ends work.
      {"2026-11-31", "2026-12-31", none, none, utcTime(2026, 11, 30, 12, 0), false, "outside_date_range", false, n},
      {"2026-11-31", "2026-12-31", none, none, utcTime(2026, 12, 1, 0, 0), true, "in_schedule", true, n},
      {"2026-12-01T23:30:00-02:00", "2026-12-31", none, none, utcTime(2026, 12, 1, 12, 0), false,
       "outside_date_range", false, n},
      {"2026-12-01", "9999-12-31", none, none, utcTime(2030, 5, 5), true, "in_schedule", true, n},
      {"2026-12-01", "9999-12-31T00:00:00Z", none, none, utcTime(2030, 5, 5), true, "in_schedule", true, n},
      {"2026-12-01", "2027-12-31T00:00:00Z", none, none, utcTime(2028, 1, 1), false, "outside_date_range", false, n},
  };
  for (const Row& row : rows) {
    AdItemFields fields;
    fields.creativeUrl = "https://cdn.example/a.png";
    fields.startDate = row.startDate;
    fields.endDate = row.endDate;
    fields.startTime = row.startTime;
    fields.endTime = row.endTime;
    at(row.now);
    MediaItemPtr item = adItem(fields);
    AdSlotScheduleEvaluation e = evaluateAdSlotSchedule(*item);
    const std::string label = isoUtcMillis(row.now) + " " + row.startDate.value_or("-") + ".." +
                              row.endDate.value_or("-") + " " + row.startTime.value_or("-") + ".." +
                              row.endTime.value_or("-");
    EXPECT_TRUE(e.hasCreative) << label;
    EXPECT_EQ(e.shouldPlay, row.shouldPlay) << label;
    EXPECT_EQ(e.reason, row.reason) << label;
    EXPECT_EQ(e.inDateRange, row.inDate) << label;
    EXPECT_EQ(e.inTimeRange, row.inTime) << label;
    EXPECT_EQ(isAdSlotInFlightSchedule(*item), row.shouldPlay) << label;
  }
}

TEST_F(AdSlotFlight, SettingsAndCreative) {
  at(utcTime(2026, 12, 14, 12, 0));
  AdItemFields bare;
  bare.withSettings = false;
  bare.mediaUrl = "https://cdn.example/a.png";
  AdSlotScheduleEvaluation e = evaluateAdSlotSchedule(*adItem(bare));
  EXPECT_EQ(e.reason, "no_settings");
  EXPECT_TRUE(e.hasCreative);
  EXPECT_FALSE(e.shouldPlay);

  AdItemFields empty;
  empty.startDate = "2026-12-01";
  EXPECT_EQ(evaluateAdSlotSchedule(*adItem(empty)).reason, "no_creative");
  empty.skipPlayback = true;
  e = evaluateAdSlotSchedule(*adItem(empty));
  EXPECT_EQ(e.reason, "empty_slot_skip_playback");
  EXPECT_FALSE(e.hasCreative);
  EXPECT_FALSE(e.inDateRange);
}

TEST_F(AdSlotFlight, DescribeLine) {
  const WallTime now = utcTime(2026, 12, 14, 9, 5, 3) + std::chrono::milliseconds(7);
  at(now);
  AdItemFields fields;
  fields.creativeUrl = "https://cdn.example/a.png";
  fields.startDate = "2026-12-01";
  fields.endDate = "2026-12-31";
  fields.startTime = "10:00";
  EXPECT_EQ(describeAdSlotFlightSchedule(*adItem(fields)),
            "now_local=" + isoLocal(now) +
                ", now_utc=2026-12-14T09:05:03.007Z, skip_playback=false, start_date=2026-12-01, "
                "end_date=2026-12-31, start_time_utc=10:00, end_time_utc=unset, has_creative=true, "
                "in_date_range=yes, in_time_range=n/a, should_play=true, reason=in_schedule");
  fields.withSettings = false;
  EXPECT_EQ(describeAdSlotFlightSchedule(*adItem(fields)),
            "now_local=" + isoLocal(now) +
                ", now_utc=2026-12-14T09:05:03.007Z, skip_playback=unset, start_date=unset, end_date=unset, "
                "start_time_utc=unset, end_time_utc=unset, has_creative=false, in_date_range=n/a, "
                "in_time_range=n/a, should_play=false, reason=no_settings");
}

TEST(AdSlotFlightParsing, TimesAndDates) {
  const UtcDate day = UtcDate::fromCivil(2026, 12, 14);
  EXPECT_EQ(_parseScheduleTimeOnDate(" 9:5:7:1 ", day), utcTime(2026, 12, 14, 9, 5, 7));
  EXPECT_EQ(_parseScheduleTimeOnDate("9:05:xx", day), utcTime(2026, 12, 14, 9, 5, 0));
  EXPECT_EQ(_parseScheduleTimeOnDate("25:00", day), utcTime(2026, 12, 15, 1, 0, 0));
  EXPECT_FALSE(_parseScheduleTimeOnDate("9", day));
  EXPECT_FALSE(_parseScheduleTimeOnDate("a:00", day));
  EXPECT_FALSE(_parseScheduleTimeOnDate(std::nullopt, day));

  EXPECT_EQ(_parseScheduleDateOnly("2026-13-01"), UtcDate::fromCivil(2027, 1, 1));
  EXPECT_EQ(_parseScheduleDateOnly("2026-3-0"), UtcDate::fromCivil(2026, 2, 28));
  EXPECT_EQ(_parseScheduleDateOnly("2026-12-14T23:30:00Z"), day);
  EXPECT_EQ(_parseScheduleDateOnly("9999-12-31T23:59:59Z"), UtcDate::fromCivil(9999, 12, 31));
  EXPECT_FALSE(_parseScheduleDateOnly("2026-12"));
  EXPECT_FALSE(_parseScheduleDateOnly("2026-xx-01"));
  EXPECT_FALSE(_parseScheduleDateOnly(""));
}

// ---------------------------------------------------------------- schedule gate
TEST_F(AdSlotFlight, ScheduleGate) {
  at(utcTime(2026, 12, 14, 12, 0));
  int calls = 0;
  bool answer = false;
  RestrictionCheck check = [&](const RestrictionList&) {
    ++calls;
    return answer;
  };
  Restriction failing;
  failing.type = "player_tag";

  // An advertising slot follows its flight window; its restrictions are not consulted.
  AdItemFields slot;
  slot.creativeUrl = "https://cdn.example/a.png";
  slot.startTime = "13:00";
  slot.endTime = "14:00";
  MediaItemPtr ad = adItem(slot);
  ad->schedule = std::make_shared<Schedule>();
  ad->schedule->restrictions = RestrictionList{failing};
  EXPECT_FALSE(shouldPlayMediaForSchedule(*ad, check));
  at(utcTime(2026, 12, 14, 13, 30));
  EXPECT_TRUE(shouldPlayMediaForSchedule(*ad, check));
  EXPECT_EQ(calls, 0);

  MediaItem plain;
  plain.mediaType = "image";
  EXPECT_TRUE(shouldPlayMediaForSchedule(plain, check));  // no schedule
  plain.schedule = std::make_shared<Schedule>();
  plain.schedule->restrictions = RestrictionList{};
  EXPECT_TRUE(shouldPlayMediaForSchedule(plain, check));  // empty list
  plain.schedule->always_play = true;
  plain.schedule->restrictions = RestrictionList{failing};
  EXPECT_TRUE(shouldPlayMediaForSchedule(plain, check));  // always play
  EXPECT_EQ(calls, 0);

  plain.schedule->always_play = false;
  EXPECT_FALSE(shouldPlayMediaForSchedule(plain, check));
  plain.schedule->always_play = std::nullopt;
  answer = true;
  EXPECT_TRUE(shouldPlayMediaForSchedule(plain, check));
  EXPECT_EQ(calls, 2);
}
