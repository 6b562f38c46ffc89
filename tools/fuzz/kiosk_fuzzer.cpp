// libFuzzer target: kiosk-topic messages, the stored schedule read back, runtime documents and
// the kiosk page's title states. Readers are tolerant: none may throw; a schedule written by
// toJson reads back to the same set; and nothing may crash, leak or trip a sanitizer.
#include <cstdlib>

#include "fuzz_support.hpp"
#include "services/linux_kiosk_model.hpp"
#include "services/linux_kiosk_schedule.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lv::VirtualClock& clock = fuzz::setUp();
  const std::string text = fuzz::text(data, size);
  (void)lv::kioskPageStateFromTitle(text);
  std::optional<lv::KioskMessage> message = lv::KioskMessage::parse(text);
  if (message) {
    const lv::KioskScheduleSet& set = message->set;
    lv::KioskScheduleSet again = lv::KioskScheduleSet::fromJson(lv::parseJson(set.toJson().dump()).value());
    if (!(again == set)) std::abort();
    const lv::WallTime now = clock.now();
    (void)set.interruptAt(now);
    (void)lv::KioskScheduleResolver::activeAtWall(now, set.campaigns);
    if (auto next = lv::KioskScheduleResolver::nextChangeWall(now, set.campaigns))
      (void)lv::KioskScheduleResolver::describeChange(now, *next);
    for (const auto& entry : set.campaigns) {
      (void)lv::validateKioskDocument(entry.payload, text);
      (void)lv::kioskPageUrl(entry.payload.url);
    }
  }
  return 0;
}
