#include "services/linux_interactivity_names.hpp"

#include "core/text.hpp"

namespace lv {

namespace {

std::shared_ptr<const TextPattern> compiled(const std::string& pattern) {
  try {
    return std::make_shared<const TextPattern>(pattern, true, LocalApiNames::kMatchBounds);
  } catch (const std::exception&) {
    return nullptr;  // an invalid expression matches as contained text only
  }
}

}  // namespace

LocalApiNames::LocalApiNames(const std::vector<TriggerItemPtr>& items) {
  size_t expressions = 0;
  for (const auto& item : items) {
    auto list = item->find("local_api");
    if (list == item->end() || !list->is_array()) continue;
    std::vector<Name>& names = names_[item.get()];
    for (const json& element : *list) {
      Name name;
      name.text = trim(textForm(element));
      if (name.text.empty()) continue;
      name.lower = lowerText(name.text);
      if (name.text.size() > kMaxExpressionLength || expressions >= kMaxExpressions) {
        ++plainOnly_;
      } else {
        ++expressions;
        name.expression = compiled(name.text);
      }
      names.push_back(std::move(name));
    }
  }
}

bool LocalApiNames::matches(const json& item, const std::string& name, Call& call) const {
  auto found = names_.find(&item);
  if (found == names_.end()) return false;
  const std::string lowerName = lowerText(name);
  for (const Name& candidate : found->second) {
    if (contains(lowerName, candidate.lower)) return true;
    if (!candidate.expression || call.giveUps >= kGiveUpsPerCall) continue;
    if (Clock::instance().monotonicMicros() - call.startedMicros >=
        std::chrono::duration_cast<std::chrono::microseconds>(kCallBudget).count())
      continue;
    try {
      if (candidate.expression->matches(name)) return true;
    } catch (const PatternBoundError&) {
      ++call.giveUps;
      call.gaveUp.push_back(candidate.text);
    } catch (const std::exception&) {
    }
  }
  return false;
}

bool LocalApiNames::matchesOnce(const std::string& rawPattern, const std::string& name) {
  const std::string pattern = trim(rawPattern);
  if (pattern.empty()) return false;
  if (contains(lowerText(name), lowerText(pattern))) return true;
  if (pattern.size() > kMaxExpressionLength) return false;
  auto expression = compiled(pattern);
  try {
    return expression && expression->matches(name);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace lv
