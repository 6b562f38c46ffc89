// libFuzzer target: trigger lists ("create_interactivity" data) through the engine's replace,
// then its sources (keys, taps, times, local names) over the items it took. A refused list
// fails with TriggerFormatError; nothing may crash, leak or trip a sanitizer.
#include <chrono>

#include "fuzz_support.hpp"
#include "services/linux_interactivity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lv::VirtualClock& clock = fuzz::setUp();
  auto list = lv::parseJson(fuzz::offline(fuzz::text(data, size)));
  if (!list) return 0;
  // One engine for the process, as in the player: each list replaces the one before.
  static lv::LinuxInteractivity* engine = new lv::LinuxInteractivity();
  lv::Future<bool> taken = engine->replace(*list);
  fuzz::turnLoop();
  if (taken.isDone() && !taken.error()) {
    for (const auto& item : engine->items()) {
      auto id = item->find("id");
      if (id != item->end() && id->is_string()) engine->activate(id->get<std::string>(), "on_demand");
    }
    engine->key("a");
    engine->key("Enter");
    engine->touch(10, 10, 1920, 1080);
    (void)engine->captureRegions(1920, 1080);
    engine->triggerLocalApi("door");
    for (int s = 0; s < 3; ++s) engine->tick(clock.now() + std::chrono::seconds(s));
    engine->boundary();
    engine->finish();
  }
  return 0;
}
