// A command message of tens of megabytes through the broker is read and handled, and the
// messages after it are still answered in turn. (How long it holds the main loop up is measured
// by bench/large_message_loop_gap.)
#include <string>

#include "intake/intake_fixture.hpp"

using namespace lvtest;
using lv::json;

namespace {

// {"action":...,"data":{"rows":[{"n":0},{"n":1},...]}} of at least `bytes` bytes: one list of
// small objects, the shape that costs a reader the most per byte.
std::string messageOfManyObjects(const std::string& head, size_t bytes) {
  std::string text = head + R"(,"data":{"rows":[)";
  text.reserve(bytes + 64);
  for (int n = 0; text.size() < bytes; ++n) text += (n ? ",{\"n\":" : "{\"n\":") + std::to_string(n) + "}";
  return text + "]}}";
}

class LargeMessageTest : public IntakeTest {};

TEST_F(LargeMessageTest, FortyMegabytesOfSmallObjectsAreReadAndTheMessagesAfterThemAnswered) {
  // Read in one pass, off the main loop; a reader that walks the list again after each of its
  // 900,000 objects takes many minutes.
  cmsMqtt().publish(code_, messageOfManyObjects(R"({"action":"survey_results")", 40u << 20));
  cmsMqtt().publishCommand(code_, json{{"action", "remove_content"}, {"sync_id", "after-large"}});
  EXPECT_EQ(ackFor("after-large", 60000).value("status", ""), "ok");
}

}  // namespace
