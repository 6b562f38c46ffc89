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

bool sameOwedRequest(const json& owed, const json& message) {
  return fieldOrNull(owed, "action") == fieldOrNull(message, "action") &&
         fieldOrNull(owed, "sync_id") == fieldOrNull(message, "sync_id");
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

json owedAnswerRequestOf(const json& message) {
  json request = json::object();
  request["action"] = fieldOrNull(message, "action");
  if (json id = fieldOrNull(message, "sync_id"); !id.is_null()) request["sync_id"] = std::move(id);
  return request;
}

void noteOwedContentAnswer(const json& request, const std::string& revision) {
  std::string record = encodeJson(json{{"request", request}, {"revision", revision}});
  Preferences& preferences = Preferences::instance();
  if (preferences.getString(kOwedContentAnswerKey) == record) return;
  preferences.setString(kOwedContentAnswerKey, std::move(record));
}

std::optional<json> owedContentAnswer(const std::string& revision) {
  std::optional<json> record = storedOwedAnswer();
  if (!record || fieldOrNull(*record, "revision") != json(revision)) return std::nullopt;
  return (*record)["request"];
}

void settleOwedContentAnswer(const json& message, bool failed) {
  if (!message.is_object() || !Preferences::instance().containsKey(kOwedContentAnswerKey)) return;
  std::optional<json> record = storedOwedAnswer();
  if (!record || !sameOwedRequest((*record)["request"], message)) return;
  if (!failed) {
    Preferences::instance().remove(kOwedContentAnswerKey);
  } else if (fieldOrNull(*record, "told") != json("error")) {
    (*record)["told"] = "error";
    Preferences::instance().setString(kOwedContentAnswerKey, encodeJson(*record));
  }
}

bool owedAnswerToldFailure(const json& request) {
  if (!request.is_object() || !Preferences::instance().containsKey(kOwedContentAnswerKey)) return false;
  std::optional<json> record = storedOwedAnswer();
  return record && sameOwedRequest((*record)["request"], request) && fieldOrNull(*record, "told") == json("error");
}

}  // namespace lv
