// Content change tests (re-sent content, media lists) and the process-wide values.
#include "model_test_support.hpp"
#include "services/content_resend.hpp"
#include "utils/constants.hpp"
#include "utils/globle_variable.hpp"
#include "utils/media_items.hpp"

using namespace lv;
using cmtest::J;

TEST(SameContent, ComparesActionAndDataOnly) {
  const std::string stored =
      R"({"action":"publish_campaign","sync_id":"s1","_linux_cache_revision":"1","data":{"a":1,"b":{"x":[1,2],"y":"t"}}})";
  struct Case {
    const char* what;
    const char* message;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"keys reordered, other envelope", R"({"resend":true,"sync_id":"s2","data":{"b":{"y":"t","x":[1,2]},"a":1},"action":"publish_campaign"})", true},
      {"list reordered", R"({"action":"publish_campaign","data":{"a":1,"b":{"x":[2,1],"y":"t"}}})", false},
      {"1 against 1.0", R"({"action":"publish_campaign","data":{"a":1.0,"b":{"x":[1,2],"y":"t"}}})", false},
      {"text against number", R"({"action":"publish_campaign","data":{"a":"1","b":{"x":[1,2],"y":"t"}}})", false},
      {"other action", R"({"action":"publish_playlist","data":{"a":1,"b":{"x":[1,2],"y":"t"}}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sameContent(stored, J(c.message)), c.expected) << c.what;

  EXPECT_FALSE(sameContent("not json", J(R"({"action":"a"})")));
  EXPECT_FALSE(sameContent("[1,2]", J(R"({"action":"a"})")));
  EXPECT_TRUE(sameContent(R"({"action":"a"})", J(R"({"action":"a","resend":true})")));
  EXPECT_FALSE(sameContent(R"({"action":"a"})", J(R"({"action":"b"})")));
}

TEST(SameContent, KeysSortByUtf16CodeUnits) {
  // U+1F600 sorts after U+FF5E by code points (and UTF-8 bytes) but before it by UTF-16 code
  // units (its high surrogate 0xD83D is below 0xFF5E).
  ordered_json canonical = _canonical(J(R"({"\ud83d\ude00":1,"\uff5e":2,"b":{"z":1,"a":2}})"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : canonical.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "\xf0\x9f\x98\x80", "\xef\xbd\x9e"}));
  EXPECT_EQ(canonical["b"].dump(), R"({"a":2,"z":1})");
}

TEST(SameMediaItems, IdentityLengthAndWrittenForm) {
  auto a = cmtest::itemFrom(R"({"mediaType":"video","mediaUrl":"u","id":"1"})");
  auto sameWritten = cmtest::itemFrom(R"({"mediaType":"video","mediaUrl":"u","id":"1",
      "ad_slot":{"schedule":{"rules":[{"max":1}]}}})");
  sameWritten->dataFeed = J(R"({"feedId":"f"})");
  auto other = cmtest::itemFrom(R"({"mediaType":"video","mediaUrl":"v","id":"1"})");
  MediaItemList list{a};
  EXPECT_TRUE(sameMediaItems(list, list));
  EXPECT_TRUE(sameMediaItems({}, {}));
  EXPECT_TRUE(sameMediaItems({a}, {sameWritten}));
  EXPECT_FALSE(sameMediaItems({a}, {other}));
  EXPECT_FALSE(sameMediaItems({a}, {a, a}));
  // A media URL rewritten in place is a change.
  MediaItemList before{cmtest::itemFrom(R"({"mediaType":"video","mediaUrl":"u","id":"1"})")};
  MediaItemList after{a};
  a->mediaUrl = "/local/u";
  EXPECT_FALSE(sameMediaItems(before, after));
}

TEST(ProcessWideValues, DeviceRecordTemplateAndSharing) {
  const std::string expected =
      R"({"mac_address":{"macAddress":[{"interface":"","mac":""},{"interface":"","mac":""}],"platform":""},)"
      R"("sender":"","android_version":"","webview_version":"","last_seen":"","device_model":"","network_name":"",)"
      R"("time_zone":"","last_ip_address":"","latitude":0.0,"longitude":0.0,)"
      R"("cpu_information":{"cpu_architecture":"","processor":"","count_cores":0},)"
      R"("memory_information":{"total_memory":0,"available_memory":0,"used_memory":0},)"
      R"("battery_information":{"battery_percentage":0,"formatted_voltage":0,"formated_tempature":0.0},)"
      R"("cpu_usage":0.0,"cpu_detailed_information":{"cpu_detailed_information":[{"processor":"","BogoMIPS":"",)"
      R"("Features":"","CPU_implementer":"","CPU_architecture":"","CPU_variant":"","CPU_part":"","CPU_revision":""}]},)"
      R"("hardware_details":{"brand":"","device_id":"","model":"","id":"","sdk":0,"manufacturer":"","user":"",)"
      R"("type":"","base":0,"incremental":"","board":"","host":"","fingerprint":"","version_code":"",)"
      R"("hard_drive":"","ram":""},"storage_info":{"total_storage":"","available_storage":""},"ram_info":"",)"
      R"("device_resolution":{"resolution":"","density":0},"camera_details":""})";
  EXPECT_EQ(deviceInfoTemplate().dump(), expected);
  EXPECT_EQ(deviceInfoMap().dump(), expected);
  ordered_json& record = deviceInfoMap();
  record["latitude"] = 52.5;
  EXPECT_EQ(deviceInfoMap()["latitude"], 52.5);
  EXPECT_EQ(&record, &deviceInfoMap());
  record = deviceInfoTemplate();
}

TEST(ProcessWideValues, PlayerCodeAndBoundaryKey) {
  EXPECT_EQ(currentPlayerCode(), "");
  currentPlayerCode() = "ABC123";
  EXPECT_EQ(currentPlayerCode(), "ABC123");
  currentPlayerCode().clear();

  BoundaryKey& key = boundaryKey();
  EXPECT_FALSE(key.hasElement());
  EXPECT_FALSE(key.restartShell());
  int restarts = 0;
  auto* boundary = reinterpret_cast<GtkWidget*>(&restarts);
  key.attach(boundary, [&] { ++restarts; });
  EXPECT_TRUE(key.hasElement());
  EXPECT_EQ(key.element(), boundary);
  EXPECT_TRUE(key.restartShell());
  EXPECT_EQ(restarts, 1);
  key.detach(nullptr);  // another boundary: no effect
  EXPECT_TRUE(key.hasElement());
  key.detach(boundary);
  EXPECT_FALSE(key.restartShell());
  EXPECT_EQ(restarts, 1);
}
