// libFuzzer target: device settings maps through the settings store's apply (every key's
// validation and effect; system programs answer with empty output), the time-window and
// percentage rules, and the stored settings read back at start. Nothing may crash, leak or
// trip a sanitizer; the store must answer every map with its acknowledgement.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/preferences.hpp"
#include "services/linux_configuration.hpp"
#include "utils/configuration_policy.hpp"

namespace {
lv::Task<std::string> silentProgram(std::string, std::vector<std::string>) { co_return std::string(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lv::VirtualClock& clock = fuzz::setUp();
  auto settings = lv::parseOrderedJson(fuzz::offline(fuzz::text(data, size)));
  if (!settings) return 0;
  for (const auto& [key, value] : settings->items()) {
    try {
      (void)lv::inConfigurationWindow(value, clock.now());
    } catch (const std::exception&) {
    }
    (void)lv::nextConfigurationStart(value, clock.now());
    try {
      (void)lv::configurationPercent(value);
    } catch (const std::exception&) {
    }
  }
  lv::Preferences& preferences = lv::Preferences::instance();
  preferences.remove("linux_configuration");
  if (settings->is_object()) {
    lv::LinuxConfiguration store;
    store.commandRunner = silentProgram;
    store.clock = [&clock] { return clock.now(); };
    lv::Future<lv::ordered_json> acknowledged = store.apply(*settings);
    fuzz::turnLoop(20);
    if (!acknowledged.isDone() || acknowledged.error()) std::abort();
  }
  // The same text as the stored settings the store reads at start.
  preferences.setString("linux_configuration", fuzz::text(data, size));
  lv::LinuxConfiguration restarted;
  restarted.commandRunner = silentProgram;
  restarted.clock = [&clock] { return clock.now(); };
  lv::Future<void> started = restarted.start();
  fuzz::turnLoop(20);
  if (!started.isDone()) std::abort();
  preferences.remove("linux_configuration");
  return 0;
}
