#include "utils/web_page_retry.hpp"

#include <algorithm>
#include <array>

namespace lv {

void WebPageRetry::attempted(WallTime now) {
  static constexpr std::array<int, 5> kDelaysSec = {5, 10, 20, 40, 60};
  int delay = kDelaysSec[static_cast<size_t>(std::min(attempts, 4))];
  ++attempts;
  nextAllowed = now + std::chrono::seconds(delay);
}

}  // namespace lv
