// The "local_api" names of the trigger items, read once when the items arrive rather than at
// every call: each one trimmed, lower-cased for the contained-text rule, and compiled as a
// case-insensitive expression. What a call may cost the event loop is bounded:
//   - at most kMaxExpressions names are compiled, each at most kMaxExpressionLength bytes long;
//     further or longer names match as contained text only;
//   - every match runs within kMatchBounds and gives up when it runs out;
//   - once kGiveUpsPerCall matches of one call have given up, or the call has matched for
//     kCallBudget, its remaining names match as contained text only.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "services/linux_interactivity.hpp"
#include "utils/text_pattern.hpp"

namespace lv {

class LocalApiNames {
 public:
  static constexpr size_t kMaxExpressions = 2000;
  static constexpr size_t kMaxExpressionLength = 256;
  static constexpr MatchBounds kMatchBounds{};  // a pattern's default bounds
  static constexpr int kGiveUpsPerCall = 8;
  static constexpr Millis kCallBudget{20};

  LocalApiNames() = default;
  explicit LocalApiNames(const std::vector<TriggerItemPtr>& items);

  // What one call has spent so far, and the names whose match gave up in it.
  struct Call {
    int giveUps = 0;
    int64_t startedMicros = Clock::instance().monotonicMicros();
    std::vector<std::string> gaveUp;
  };
  // Whether a name of the item (one of the items read) matches the trimmed name.
  bool matches(const json& item, const std::string& name, Call& call) const;
  // Names that match as contained text only because of the bounds on count and length.
  size_t plainOnly() const { return plainOnly_; }

  // The rule for one pattern and one name, compiled on the spot within the same bounds.
  static bool matchesOnce(const std::string& pattern, const std::string& name);

 private:
  struct Name {
    std::string text;   // trimmed
    std::string lower;  // lower-cased, for the contained-text rule
    std::shared_ptr<const TextPattern> expression;  // none: invalid, too long or beyond the count
  };
  std::unordered_map<const json*, std::vector<Name>> names_;
  size_t plainOnly_ = 0;
};

}  // namespace lv
