#include "view_models/owed_content_answer.hpp"

#include "core/json_text.hpp"
#include "platform/preferences.hpp"

namespace lv {

namespace {
constexpr const char* kOwedContentAnswerKey = "linux_owed_content_answer";

json fieldOrNull(const json& message, const char* name) {
  auto it = message.find(name);
  return it == message.end() ? json() : *it;
}

std::optional<json> storedOwedAnswer() {
  auto text = Preferences::instance().getString(kOwedContentAnswerKey);
  std::optional<json> record = text ? parseJson(*text) : std::nullopt;
  if (record && record->is_object() && record->contains("request") && (*record)["request"].is_object()) return record;
  if (Preferences::instance().containsKey(kOwedContentAnswerKey))
    Preferences::instance().removeUnreadable(kOwedContentAnswerKey);
  return std::nullopt;
}
}  // namespace

void noteOwedContentAnswer(const json& request, const std::string& revision) {
  Preferences::instance().setString(kOwedContentAnswerKey, encodeJson(json{{"request", request}, {"revision", revision}}));
}

std::optional<json> owedContentAnswer(const std::string& revision) {
  std::optional<json> record = storedOwedAnswer();
  if (!record || fieldOrNull(*record, "revision") != json(revision)) return std::nullopt;
  return (*record)["request"];
}

void settleOwedContentAnswer(const json& message) {
  if (!message.is_object() || !Preferences::instance().containsKey(kOwedContentAnswerKey)) return;
  std::optional<json> record = storedOwedAnswer();
  if (!record) return;
  const json& owed = (*record)["request"];
  if (fieldOrNull(owed, "action") == fieldOrNull(message, "action") &&
      fieldOrNull(owed, "sync_id") == fieldOrNull(message, "sync_id"))
    Preferences::instance().remove(kOwedContentAnswerKey);
}

}  // namespace lv
