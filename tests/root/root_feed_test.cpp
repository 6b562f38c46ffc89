// Data feeds through the shipped root: a feed of a million rows on a one-second cycle shows its
// value on screen with the main loop answering throughout, and feed answers too long to hold
// (a small gzip answer that unpacks to 1 GiB, a declared length of 30 GB) are refused with the
// memory of the player bounded, the last good value staying on screen.
#include <gtest/gtest.h>

#include "root/root_fixture.hpp"
#include "services/data_feed_binding.hpp"
#include "support/feed_documents.hpp"
#include "support/gui_fixtures.hpp"
#include "support/gzip_body.hpp"
#include "support/loop_gap_meter.hpp"
#include "support/proc_status.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kFeed = "menu";
constexpr const char* kFeedPath = "data-feed/menu";
constexpr int kRows = 1000000;

// Two text objects bound to the feed's names, each over half of the screen: on the left in
// green the first row for good, on the right in blue stepping by half the rows every second.
json feedBoard() {
  auto text = [](int x, const char* colour, const char* id, json binding) {
    binding["feedId"] = kFeed;
    binding["columnId"] = "name";
    return json{{"type", "text"},
                {"id", id},
                {"x", x},
                {"y", 0},
                {"width", 960},
                {"height", 1080},
                {"properties", {{"text", ""}, {"fontSize", 150}, {"fill", colour}, {"dataFeed", binding}}}};
  };
  json objects = json::array({text(0, "#00ff00", "fixed", {{"rowMode", "1"}}),
                              text(960, "#0000ff", "cycling", {{"cycleDuration", 1}, {"step", kRows / 2}, {"enableCycleReset", true}})});
  json item = {{"id", "board"},
               {"item_id", "board"},
               {"mediaType", "composition"},
               {"settings", {{"duration", 600}}},
               {"composition", {{"width", 1920}, {"height", 1080}, {"objects", objects}}}};
  return json::array({{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"mediaItems", {item}}}});
}

class RootFeed : public lvtest::RootTest {
 protected:
  // Pixels of a half of the screen (left: x from 0, right: from 960) near the colour, on a
  // coarse grid.
  int pixelsOf(int fromX, uint32_t colour) {
    GdkPixbuf* shot = lvtest::windowShot(window_, fromX, 0, 960, 1080);
    if (!shot) return -1;
    int count = 0;
    for (int y = 0; y < 1080; y += 8)
      for (int x = 0; x < 960; x += 8) {
        lvtest::Rgb c = lvtest::pixelOf(shot, x, y);
        const int r = colour >> 16 & 0xff, g = colour >> 8 & 0xff, b = colour & 0xff;
        if (std::abs(c.r - r) < 60 && std::abs(c.g - g) < 60 && std::abs(c.b - b) < 60) ++count;
      }
    g_object_unref(shot);
    return count;
  }
  bool greenShows() { return pixelsOf(0, 0x00ff00) > 50; }
  bool blueShows() { return pixelsOf(960, 0x0000ff) > 50; }
  size_t feedRequests() { return cms().log().to(kFeedPath).size(); }
  // Until the CMS had `count` feed requests and the player took the last answer in.
  bool feedLoaded(size_t count) {
    return settle([&] { return feedRequests() >= count && !lv::DataFeedStore::instance().loading(kFeed); }, 60000);
  }
  void showBoard() {
    command(campaignMessage("board", feedBoard()));
    auto ack = ackFor("board");
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->value("status", ""), "ok") << ack->dump();
  }
};

TEST_F(RootFeed, AMillionRowsOnAOneSecondCycleShowTheirValueWithTheLoopAnswering) {
  cms().script(kFeedPath, lvsim::ScriptedAnswer::shared(200, lvtest::feedOfManyRows(kRows, "MM"), -1));
  startShippedRoot("ROOTFEED1");
  showBoard();
  // From the campaign's intake on: the feed's fetch, reading and steps.
  lvtest::RunningGapMeter gaps;
  ASSERT_TRUE(feedLoaded(1));
  // The first row by its index is the last of the text: the left shows it for good.
  ASSERT_TRUE(settle([&] { return greenShows(); }, 60000));
  // The right steps by half the rows each second: to a row of an empty name (its own empty
  // text, nothing drawn) and back to the first.
  lvtest::pumpLoop(1000);  // painted, the clock standing still
  bool blue = blueShows();
  for (int step = 1; step <= 4; ++step) {
    advance(1s, 1s);
    EXPECT_TRUE(lvtest::runLoopUntil([&] { return blueShows() != blue; }, 5000)) << "step " << step;
    blue = !blue;
  }
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return greenShows(); }, 5000));
  // Well above what a loaded machine adds to drawing the texts, far below the seconds that
  // reading the rows on the loop took, and each step when every step copied and sorted them.
  EXPECT_LT(gaps.longestMs(), 3000.0);
}

TEST_F(RootFeed, AnswersTooLongToHoldAreRefusedWithMemoryBoundedAndTheLastValueStays) {
  const std::string packed = lvtest::gzipOfZeros(1LL << 30);
  lvsim::ScriptedAnswer good = lvsim::ScriptedAnswer::reply(200, lvtest::feedOfManyRows(3, "MM"));
  lvsim::ScriptedAnswer unpacksLarge = lvsim::ScriptedAnswer::reply(200, packed);
  unpacksLarge.headers = {{"Content-Encoding", "gzip"}};
  lvsim::ScriptedAnswer declaredLarge;
  declaredLarge.fillerBytes = 30LL * 1000 * 1000 * 1000;
  cms().script(kFeedPath, good);
  cms().script(kFeedPath, unpacksLarge);
  cms().script(kFeedPath, declaredLarge);
  startShippedRoot("ROOTFEED2");
  showBoard();
  ASSERT_TRUE(feedLoaded(1));
  ASSERT_TRUE(settle([&] { return greenShows(); }, 60000));

  long long grownKiB = 0;
  {
    lvtest::ResidentGrowth growth;
    for (size_t load : {2u, 3u}) {
      advance(60s, 1s);
      ASSERT_TRUE(feedLoaded(load)) << feedRequests();
    }
    grownKiB = growth.peakKiB();
  }
  // The declared answer was left after its headers, long before its end.
  EXPECT_EQ(cms().log().to(kFeedPath).back().outcome, "aborted");
#ifndef __SANITIZE_ADDRESS__  // the sanitizer keeps freed memory in quarantine
  // What one answer may hold (64 MiB), with room for the rest of the exchange.
  EXPECT_LT(grownKiB, (64 + 64) * 1024) << "resident memory grew by " << grownKiB << " KiB";
#endif
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return greenShows(); }, 5000));
}

}  // namespace
