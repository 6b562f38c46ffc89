// Where a zone's items are freed when its last holder lets go of it.
#include <future>
#include <thread>

#include "model_test_support.hpp"

using namespace lv;

namespace {

// A zone of `count` text items; the last one's settings report the thread that frees them.
ZonePtr zoneOfItems(int count, std::promise<std::thread::id>& freedOn) {
  std::string items;
  for (int n = 0; n < count; ++n)
    items += std::string(n ? "," : "") + R"({"id":"t)" + std::to_string(n) + R"(","mediaType":"text"})";
  ZonePtr zone = CampaignZone::fromJson(cmtest::J(R"({"id":1,"mediaItems":[)" + items + "]}"));
  zone->mediaItems->back()->settings = SettingsPtr(new Settings(), [&freedOn](Settings* settings) {
    freedOn.set_value(std::this_thread::get_id());
    delete settings;
  });
  return zone;
}

TEST(ZoneRelease, AZoneOfManyItemsIsFreedOnAWorkerAndASmallOneAtOnce) {
  std::promise<std::thread::id> largeFreed;
  ZonePtr large = zoneOfItems(5000, largeFreed);
  std::future<std::thread::id> largeOn = largeFreed.get_future();
  large.reset();  // the last holder, on this thread
  ASSERT_EQ(largeOn.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_NE(largeOn.get(), std::this_thread::get_id());

  std::promise<std::thread::id> smallFreed;
  ZonePtr small = zoneOfItems(10, smallFreed);
  std::future<std::thread::id> smallOn = smallFreed.get_future();
  small.reset();
  ASSERT_EQ(smallOn.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(smallOn.get(), std::this_thread::get_id());
}

}  // namespace
