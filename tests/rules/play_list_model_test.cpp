#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/time_format.hpp"
#include "models/play_list_model.hpp"
#include "tz_guard.hpp"

using lv::json;
using namespace lv::play_list_model;

namespace {

json validMessage() {
  return json::parse(R"({
    "action": "publish_playlist",
    "sender": "cms",
    "sync_id": "s1",
    "data": {
      "success": true,
      "message": "ok",
      "playback_type": "playlist",
      "playlists": [{
        "name": "Lobby",
        "id": "pl-1",
        "playback_type": "playlist",
        "is_paused": false,
        "playlist_schedule": {
          "always_play": false,
          "period": {
            "days": {"monday": true, "tuesday": true, "wednesday": true, "thursday": true,
                     "friday": true, "saturday": false, "sunday": false},
            "time": {"from": "08:00:00", "to": "18:00:00"},
            "date": {"start": "2024-01-05", "end": "2024-02-01"}
          }
        },
        "playback": {"mode": "loop", "count": 2, "order": "shuffle"},
        "default": {"duration": "10", "transition": "fade", "volume": "50", "is_paused": false,
                    "other_media_default_volume": "20", "ratio": "16:9"},
        "media": [{
          "settings": {"duration": "5", "transition": "none"},
          "schedule": {"always_play": true},
          "mediaType": "image",
          "mediaUrl": "https://example.test/a.png"
        }]
      }]
    }
  })");
}

const char* kPlaylist = "/data/playlists/0";

struct Mutation {
  std::string pointer;       // JSON pointer into the valid message
  std::optional<json> value;  // none: remove the key
  bool parses;
};

std::vector<std::string> keysOf(const lv::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

PlayListModel parseMutated(const Mutation& m) {
  json msg = validMessage();
  json::json_pointer ptr(m.pointer);
  if (m.value)
    msg[ptr] = *m.value;
  else
    msg[ptr.parent_pointer()].erase(ptr.back());
  return playListModelFromJson(msg.dump());
}

}  // namespace

TEST(PlayListModel, StrictnessTable) {
  const std::string p = kPlaylist;
  const std::string period = p + "/playlist_schedule/period";
  const std::vector<Mutation> cases = {
      {"/action", std::nullopt, false},
      {"/sender", json(5), false},
      {"/sender", json(nullptr), false},
      {"/data", std::nullopt, false},
      {"/data", json::array(), false},
      {"/data/success", json("true"), false},
      {"/data/message", std::nullopt, false},
      {"/data/playback_type", std::nullopt, false},
      {"/data/playlists", std::nullopt, true},
      {"/data/playlists", json(nullptr), true},
      {"/data/playlists", json::object(), false},
      {"/data/playlists", json::array({1}), false},
      {p + "/name", json(nullptr), false},
      {p + "/id", json(12), false},
      {p + "/playback_type", std::nullopt, false},
      {p + "/playback_type", json(1), false},
      {p + "/is_paused", std::nullopt, false},
      {p + "/playback/count", json(2.0), false},
      {p + "/playback/count", json("2"), false},
      {p + "/playback/count", json(2), true},
      {p + "/playback/order", std::nullopt, false},
      {p + "/playback", json(nullptr), true},
      {p + "/playback", json("loop"), false},
      {p + "/default/duration", json(10), false},
      {p + "/default/transition", std::nullopt, false},
      {p + "/default/is_paused", std::nullopt, true},
      {p + "/default/is_paused", json(nullptr), true},
      {p + "/default/is_paused", json("no"), false},
      {p + "/default/volume", json(50), false},
      {p + "/default/volume", json(nullptr), true},
      {p + "/default/ratio", json::array(), false},
      {p + "/default", json::array(), false},
      {p + "/playlist_schedule", json("always"), false},
      {p + "/playlist_schedule/always_play", std::nullopt, false},
      {period, json(nullptr), true},
      {period, json(true), false},
      {period + "/days/sunday", std::nullopt, false},
      {period + "/days/monday", json(1), false},
      {period + "/time", json(nullptr), false},
      {period + "/time/to", json(1800), false},
      {period + "/date", std::nullopt, false},
      {period + "/date/start", std::nullopt, false},
      {period + "/date/start", json(20240105), false},
      {period + "/date/end", json(5), false},
      {period + "/date/end", json(nullptr), true},
      {period + "/date/start", json("2024/01/05"), false},
      {p + "/media", std::nullopt, true},
      {p + "/media", json("a.png"), false},
      {p + "/media", json::array({"a.png"}), false},
      {p + "/media/0/settings", std::nullopt, false},
      {p + "/media/0/schedule", json(nullptr), false},
      {p + "/media/0/mediaType", std::nullopt, false},
      {p + "/media/0/mediaUrl", std::nullopt, false},
      {p + "/media/0/media_url", json("https://example.test/a.png"), true},  // an extra key is ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer + (c.value ? " = " + c.value->dump() : " removed"));
    if (c.parses)
      EXPECT_NO_THROW(parseMutated(c));
    else
      EXPECT_THROW(parseMutated(c), std::runtime_error);
  }
  // "media_url" does not stand in for "mediaUrl".
  json msg = validMessage();
  auto& medium = msg["data"]["playlists"][0]["media"][0];
  medium["media_url"] = medium["mediaUrl"];
  medium.erase("mediaUrl");
  EXPECT_THROW(playListModelFromJson(msg.dump()), TypeError);
  EXPECT_THROW(playListModelFromJson("[1]"), TypeError);
  EXPECT_THROW(playListModelFromJson("{not json"), FormatError);
}

TEST(PlayListModel, ReadsValuesAndDefaults) {
  PlayListModel m = playListModelFromJson(validMessage().dump());
  EXPECT_EQ(m.action, "publish_playlist");
  ASSERT_EQ(m.data.playlists.size(), 1u);
  const Playlist& pl = m.data.playlists[0];
  EXPECT_EQ(pl.playback->count, 2);
  EXPECT_EQ(pl.playback->order, "shuffle");
  EXPECT_EQ(pl.default_->duration, "10");
  EXPECT_EQ(pl.default_->ratio, "16:9");
  ASSERT_TRUE(pl.media.has_value());
  const Media& medium = (*pl.media)[0];
  EXPECT_FALSE(medium.settings.is_paused);
  EXPECT_FALSE(medium.settings.volume.has_value());
  EXPECT_TRUE(medium.schedule.always_play);
  EXPECT_FALSE(medium.schedule.period.has_value());
  EXPECT_TRUE(pl.playlist_schedule->period->days.friday);
  EXPECT_FALSE(pl.playlist_schedule->period->days.saturday);

  json msg = validMessage();
  msg["data"].erase("playlists");
  EXPECT_TRUE(playListModelFromJson(msg.dump()).data.playlists.empty());

  msg = validMessage();
  msg["data"]["playlists"][0].erase("media");
  EXPECT_FALSE(playListModelFromJson(msg.dump()).data.playlists[0].media.has_value());
}

TEST(PlayListModel, WritesEveryKeyInOrder) {
  lvtest::TzGuard tz("UTC0");
  json msg = validMessage();
  auto& pl = msg["data"]["playlists"][0];
  pl.erase("playback");
  pl["playlist_schedule"]["period"]["date"]["start"] = "2024-01-05T08:30:00";
  pl["playlist_schedule"]["period"]["date"].erase("end");
  lv::ordered_json out = playListModelFromJson(msg.dump()).toJson();

  using Keys = std::vector<std::string>;
  EXPECT_EQ(keysOf(out), (Keys{"action", "data", "sender"}));
  EXPECT_EQ(keysOf(out["data"]), (Keys{"success", "message", "playback_type", "playlists"}));
  const auto& written = out["data"]["playlists"][0];
  EXPECT_EQ(keysOf(written), (Keys{"name", "id", "playlist_schedule", "playback", "default", "media", "is_paused"}));
  EXPECT_EQ(keysOf(written["playlist_schedule"]["period"]), (Keys{"days", "time", "date"}));
  EXPECT_EQ(keysOf(written["media"][0]), (Keys{"settings", "schedule", "mediaType", "mediaUrl"}));
  EXPECT_EQ(written["playlist_schedule"]["period"]["days"].dump(),
            R"({"monday":true,"tuesday":true,"wednesday":true,"thursday":true,"friday":true,)"
            R"("saturday":false,"sunday":false})");
  EXPECT_TRUE(written["playback"].is_null());
  EXPECT_EQ(written["playlist_schedule"]["period"]["date"].dump(), R"({"start":"2024-01-05","end":"2024-01-10"})");
  EXPECT_EQ(written["media"][0]["settings"].dump(),
            R"({"duration":"5","transition":"none","volume":null,"is_paused":false,)"
            R"("other_media_default_volume":null,"ratio":null})");
  EXPECT_EQ(written["media"][0]["schedule"].dump(), R"({"always_play":true,"period":null})");
}

TEST(PlayListModelDate, EndIs120HoursAfterStartAcrossSummerTime) {
  lvtest::TzGuard tz(lvtest::kBerlinRule);
  // Summer time starts on 31 March 2024.
  Date d = Date::fromJson(json{{"start", "2024-03-29T12:00:00"}});
  EXPECT_EQ(d.end.instant - d.start.instant, std::chrono::hours(120));
  auto end = lv::localParts(d.end.instant);
  EXPECT_EQ(end.month, 4);
  EXPECT_EQ(end.day, 3);
  EXPECT_EQ(end.hour, 13);  // one hour later on the wall clock than the start's 12:00
  EXPECT_FALSE(d.end.isUtc);
}

TEST(PlayListModelDate, DateForms) {
  lvtest::TzGuard tz("XST-10");  // ten hours ahead of UTC, so local and UTC dates differ
  struct Case {
    std::string text;
    lv::WallTime expected;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"2024-01-05", lv::localTime(2024, 1, 5), "2024-01-05"},
      {"2024-01-05T08:30:00", lv::localTime(2024, 1, 5, 8, 30), "2024-01-05"},
      {"2024-1-5", lv::localTime(2024, 1, 5), "2024-01-05"},
      {"2024-01-05T20:00:00Z", lv::utcTime(2024, 1, 5, 20), "2024-01-05"},  // the UTC date, not local 6 Jan
      {"2024-01-05T01:00:00+02:00", lv::utcTime(2024, 1, 4, 23), "2024-01-04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Date d = Date::fromJson(json{{"start", c.text}, {"end", c.text}});
    EXPECT_EQ(d.start.instant, c.expected);
    EXPECT_EQ(d.toJson()["start"], c.written);
    EXPECT_EQ(d.toJson()["end"], c.written);
  }

  try {
    Date::fromJson(json{{"start", "2024/01/05"}});
    FAIL() << "2024/01/05 was accepted";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "Invalid date format: 2024/01/05");
  }
  try {
    Date::fromJson(json{{"start", "2024-01-xx"}});
    FAIL() << "2024-01-xx was accepted";
  } catch (const FormatError& e) {
    EXPECT_EQ(std::string(e.what()).find("Invalid date format"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Date::fromJson(json{{"start", "2024-01-05-06"}}), FormatError);
  EXPECT_THROW(Date::fromJson(json{{"start", "2024-0x1-05"}}), FormatError);
}
