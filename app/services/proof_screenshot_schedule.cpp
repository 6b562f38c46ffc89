// The proof-screenshot schedule: read from a message or from its stored file.
#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "services/proof_screenshots.hpp"

namespace lv {

namespace {
std::optional<long long> decimalInteger(const std::string& text) {
  std::string t = trim(text);
  size_t digitsFrom = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (t.size() <= digitsFrom) return std::nullopt;
  for (size_t i = digitsFrom; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  return parseStrictInt(t);
}

void readEndAndCampaign(const json& object, ScreenshotSchedule& schedule) {
  if (auto until = memberTextIfAny(object, "until")) schedule.end = parseIsoDateTime(*until);
  schedule.campaignId = memberTextIfAny(object, "campaign_id");
}
}  // namespace

ScreenshotSchedule ScreenshotSchedule::fromJson(const json& stored) {
  ScreenshotSchedule schedule;
  auto interval = decimalInteger(memberTextIfAny(stored, "interval_minutes").value_or("5"));
  // A hand-edited interval below one minute would make the timer spin: it reads as unreadable.
  schedule.intervalMinutes = interval && *interval >= 1 && *interval <= 1'000'000 ? int(*interval) : 5;
  readEndAndCampaign(stored, schedule);
  return schedule;
}

std::optional<ScreenshotSchedule> ScreenshotSchedule::fromMessage(const json& data) {
  auto interval = decimalInteger(memberTextIfAny(data, "interval_minutes").value_or("0"));
  if (!interval || *interval < 1) return std::nullopt;
  ScreenshotSchedule schedule;
  schedule.intervalMinutes = int(std::min<long long>(*interval, 1'000'000));
  readEndAndCampaign(data, schedule);
  return schedule;
}

ordered_json ScreenshotSchedule::toJson() const {
  ordered_json out = ordered_json::object();
  out["interval_minutes"] = intervalMinutes;
  out["until"] = end ? ordered_json(isoUtcMillis(*end)) : ordered_json(nullptr);
  out["campaign_id"] = campaignId ? ordered_json(*campaignId) : ordered_json(nullptr);
  return out;
}

}  // namespace lv
