// The readers take each object's known members in one pass: whatever the order, the number or
// the repetition of the members, they read what a look-up per key reads. Each case is read as
// it stands and again among thousands of other members, which the readers look up through the
// object's index instead of walking.
#include "model_test_support.hpp"

using namespace lv;
using cmtest::J;

namespace {

// The object of `members` (a JSON object's inside, may be empty) after 3000 unknown members.
std::string amongMany(const std::string& members) {
  std::string text = "{";
  for (int i = 0; i < 3000; ++i) text += "\"extra" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  if (members.empty()) text.pop_back();
  return text + members + "}";
}

struct ReadCase {
  const char* what;
  std::string members;   // inside of the settings (or item) object
  std::string expected;  // the written record, or the error
};

// The written settings, or the error text.
std::string settingsRead(const std::string& object) {
  try {
    return Settings::fromJson(J(object))->toJson().dump();
  } catch (const ContentModelError& e) {
    return std::string("error: ") + e.what();
  }
}

std::string itemRead(const std::string& object) {
  try {
    MediaItemPtr item = MediaItem::fromJson(J(object));
    return item->toJson().dump();
  } catch (const ContentModelError& e) {
    return std::string("error: ") + e.what();
  }
}

// The written settings with only the given fields changed from those of an empty object.
std::string settingsWith(const std::string& fields) {
  ordered_json o = Settings::fromJson(J("{}"))->toJson();
  const ordered_json changes = J(fields);
  for (const auto& [key, value] : changes.get_ref<const ordered_json::object_t&>()) o[key] = value;
  return o.dump();
}

}  // namespace

TEST(MemberReading, SettingsReadTheSameInAnyOrderCountAndRepetition) {
  const std::vector<ReadCase> cases = {
      {"a key twice in the text: the later value, where the first stood",
       R"("transition":"fade","transition":"cut")", settingsWith(R"({"transition":"cut"})")},
      {"aliases: the first of the list's order wins, not the first in the text",
       R"("downloadUrl":"d","download_url":"c","remote_src":"b")", settingsWith(R"({"remoteSrc":"b"})")},
      {"a null member counts as missing and the next alias is read",
       R"("remoteSrc":null,"iframeSrc":null,"iframe_src":"/app","start_date":null,"startDate":"2026-01-01")",
       settingsWith(R"({"iframeSrc":"/app","start_date":"2026-01-01"})")},
      {"a null under the only key", R"("kind":null,"duration":null,"loop":null)", settingsWith("{}")},
      {"either spelling of the flag", R"("skipPlayback":true,"skip_playback":false)",
       settingsWith(R"({"skip_playback":true})")},
      {"two faults: the one read first is reported, whatever the text's order", R"("ratio":true,"transition":5)",
       R"(error: "transition" holds a number where a text is expected)"},
      {"a wrong kind under the alias read", R"("remoteSrc":null,"remote_src":7,"downloadUrl":"d")",
       R"(error: "remote_src" holds a number where a text is expected)"},
      {"a wrong kind under an alias not read", R"("iframeSrc":"a","iframe_src":5)",
       settingsWith(R"({"iframeSrc":"a"})")},
      {"the composition id from the settings' own members", R"("contentId":"","content_id":"7")",
       settingsWith(R"({"content_id":"7","composition_campaign_id":"composition_7"})")},
      {"lenient integers and a cleaned creative address",
       R"("volume":"80","rotation":12.7,"creative_url":" https://x/a.png%22, ")",
       settingsWith(R"({"volume":80,"rotation":12,"creative_url":"https://x/a.png"})")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settingsRead("{" + c.members + "}"), c.expected) << c.what;
    EXPECT_EQ(settingsRead(amongMany(c.members)), c.expected) << c.what << " (among many members)";
  }
}

TEST(MemberReading, ItemsReadTheSameInAnyOrderCountAndRepetition) {
  const std::vector<ReadCase> cases = {
      {"media type and address under either spelling, nulls passed over",
       R"("mediaType":null,"media_type":"VIDEO","mediaUrl":null,"media_url":"https://cdn/v.mp4","item_id":null,"itemId":4)",
       ""},
      {"an advertising slot fills its settings from the item and its sub-objects",
       R"("id":"adslot-1","ad_slot":{"adCampaignId":"ac","creativeUrl":"https://ads/c.mp4","ad_campaign_id":""},)"
       R"("settings":{"duration":15},"zone_name":"lobby","ad":null)",
       ""},
      {"a composition item takes its id from the item", R"("mediaType":"composition","compositionId":"menu","id":3)", ""},
      {"nested zones under a layout key", R"("layout_data":{"zones":[{"id":2,"mediaItems":[{"mediaType":"image"}]}]})", ""},
      {"a wrong kind of settings", R"("schedule":[],"settings":"x")",
       R"(error: "settings" holds a text where an object is expected)"},
  };
  std::vector<std::string> small;
  for (const auto& c : cases) {
    const std::string read = itemRead("{" + c.members + "}");
    if (!c.expected.empty()) {
      EXPECT_EQ(read, c.expected) << c.what;
    }
    EXPECT_EQ(itemRead(amongMany(c.members)), read) << c.what << " (among many members)";
    small.push_back(read);
  }
  // What the first four read, field by field.
  EXPECT_EQ(J(small[0])["mediaType"], "video");
  EXPECT_EQ(J(small[0])["mediaUrl"], "https://cdn/v.mp4");
  EXPECT_EQ(J(small[0])["item_id"], "4");
  EXPECT_EQ(J(small[1])["settings"]["ad_campaign_id"], "ac");
  EXPECT_EQ(J(small[1])["settings"]["creative_url"], "https://ads/c.mp4");
  EXPECT_EQ(J(small[1])["settings"]["zone_name"], "lobby");
  EXPECT_EQ(J(small[1])["settings"]["duration"], 15);
  EXPECT_EQ(J(small[2])["settings"]["composition_campaign_id"], "menu");
  EXPECT_EQ(J(small[3])["zones"][0]["id"], 2);
  EXPECT_EQ(J(small[3])["zones"][0]["mediaItems"][0]["mediaType"], "image");
}
