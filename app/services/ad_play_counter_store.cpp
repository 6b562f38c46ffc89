// The advertising play counter's place in the preferences store: read once per process, written
// whole after every counted start.
#include "platform/preferences.hpp"
#include "utils/ad_frequency.hpp"

namespace lv {

Future<void> AdPlayCounter::load() {
  if (loaded) return readyFuture();
  loaded = true;
  try {
    Preferences& preferences = Preferences::instance();
    if (!preferences.containsKey(kAdPlayCounterPreference)) return readyFuture();
    std::optional<std::string> stored = preferences.getString(kAdPlayCounterPreference);
    if (!stored || !_takeStored(*stored)) preferences.removeUnreadable(kAdPlayCounterPreference);
  } catch (const std::exception&) {
    // The counter works from memory.
  }
  return readyFuture();
}

void AdPlayCounter::_save() const {
  try {
    Preferences::instance().setString(kAdPlayCounterPreference, _storedForm());
  } catch (const std::exception&) {
    // The counter works from memory.
  }
}

}  // namespace lv
