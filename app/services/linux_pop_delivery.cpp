#include "services/linux_pop_delivery.hpp"

#include <algorithm>
#include <cctype>

#include "core/json.hpp"

namespace lv {

namespace {
// Per-entry errors after which resending cannot help.
bool isFinalError(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.rfind("content not found", 0) == 0 || text.find("content_id is required") != std::string::npos;
}
}  // namespace

std::optional<PopOutcome> PopDelivery::_perEntry(const std::string& body, const std::vector<std::string>& ids) {
  auto decoded = parseJson(body);
  if (!decoded || !decoded->is_object()) return std::nullopt;
  auto results = decoded->find("results");
  if (results == decoded->end() || !results->is_array() || results->size() != ids.size()) return std::nullopt;
  PopOutcome outcome{PopOutcomeKind::processed, {}, {}};
  for (size_t i = 0; i < ids.size(); ++i) {
    const json& r = (*results)[i];
    auto error = r.is_object() ? r.find("error") : r.end();
    if (r.is_object() && error != r.end() && !error->is_null() && !isFinalError(textForm(*error)))
      outcome.retryIds.insert(ids[i]);
    else
      outcome.doneIds.insert(ids[i]);
  }
  return outcome;
}

PopOutcome PopDelivery::classify(int status, const std::string& body, const std::vector<std::string>& ids) {
  if (status >= 200 && status <= 299) {
    if (auto perEntry = _perEntry(body, ids)) return *perEntry;
    return {PopOutcomeKind::processed, std::set<std::string>(ids.begin(), ids.end()), {}};
  }
  if (status == 400) {
    if (auto perEntry = _perEntry(body, ids)) return *perEntry;
    return PopOutcome::drop();
  }
  if (status == 401) return PopOutcome::unauthorized();
  return PopOutcome::retry();
}

long long PopDelivery::backoffMs(int failures) {
  if (failures <= 0) return 0;
  int exponent = std::min(failures - 1, 10);
  return std::min<long long>(30000LL << exponent, 900000);
}

}  // namespace lv
