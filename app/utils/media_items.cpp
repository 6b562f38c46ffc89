#include "utils/media_items.hpp"

namespace lv {

bool sameMediaItems(const MediaItemList& a, const MediaItemList& b) {
  if (&a == &b) return true;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ordered_json left = a[i] ? a[i]->toJson() : ordered_json(nullptr);
    ordered_json right = b[i] ? b[i]->toJson() : ordered_json(nullptr);
    constexpr auto replace = ordered_json::error_handler_t::replace;
    if (left.dump(-1, ' ', false, replace) != right.dump(-1, ' ', false, replace)) return false;
  }
  return true;
}

}  // namespace lv
