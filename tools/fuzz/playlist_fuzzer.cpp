// libFuzzer target: "publish_playlist" messages through the strict playlist reader. A wrong kind
// may fail the message with the reader's error; nothing may crash, leak or trip a sanitizer.
#include <stdexcept>

#include "fuzz_support.hpp"
#include "models/play_list_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  auto message = lv::parseJson(fuzz::text(data, size));
  if (!message) return 0;
  try {
    lv::PlayListModel model = lv::playListModelFromJson(message->dump());
    (void)model.toJson().dump();
  } catch (const std::exception&) {
  }
  return 0;
}
