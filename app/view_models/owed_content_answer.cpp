#include "view_models/owed_content_answer.hpp"

#include <algorithm>

#include "core/json_text.hpp"
#include "platform/preferences.hpp"

namespace lv {

namespace {
constexpr const char* kOwedContentAnswersKey = "linux_owed_content_answers";
// Earlier versions kept one record: {"request", "revision", "told"?}.
constexpr const char* kSingleOwedAnswerKey = "linux_owed_content_answer";

json fieldOrNull(const json& message, const char* name) {
  auto it = message.find(name);
  return it == message.end() ? json() : *it;
}

std::optional<OwedContentAnswer> entryFrom(const json& value) {
  if (!value.is_object()) return std::nullopt;
  json request = fieldOrNull(value, "request");
  json revision = fieldOrNull(value, "revision");
  json answer = fieldOrNull(value, "answer");
  if (!request.is_object() || !revision.is_string() || !(answer.is_null() || answer.is_string())) return std::nullopt;
  OwedContentAnswer entry{std::move(request), revision.get<std::string>(), std::nullopt};
  if (answer.is_string()) entry.answer = answer.get<std::string>();
  return entry;
}

json valueOf(const OwedContentAnswer& entry) {
  json value = {{"request", entry.request}, {"revision", entry.revision}};
  if (entry.answer) value["answer"] = *entry.answer;
  return value;
}

std::vector<OwedContentAnswer> readList(Preferences& preferences) {
  std::vector<OwedContentAnswer> entries;
  auto text = preferences.getString(kOwedContentAnswersKey);
  if (!text) return entries;
  std::optional<json> list = parseJson(*text);
  if (!list || !list->is_array()) {
    preferences.removeUnreadable(kOwedContentAnswersKey);
    return entries;
  }
  for (const json& value : *list)
    if (auto entry = entryFrom(value)) entries.push_back(std::move(*entry));
  return entries;
}

void writeList(Preferences& preferences, const std::vector<OwedContentAnswer>& entries) {
  if (entries.empty()) {
    preferences.remove(kOwedContentAnswersKey);
    return;
  }
  json list = json::array();
  for (const auto& entry : entries) list.push_back(valueOf(entry));
  preferences.setString(kOwedContentAnswersKey, encodeJson(list));
}

// The single record of an earlier version joins the list, and goes, in one write. One whose
// "error" the CMS already heard is owed nothing more.
void takeInSingleRecord(Preferences& preferences, std::vector<OwedContentAnswer>& entries) {
  if (!preferences.containsKey(kSingleOwedAnswerKey)) return;
  auto text = preferences.getString(kSingleOwedAnswerKey);
  std::optional<json> record = text ? parseJson(*text) : std::nullopt;
  Preferences::ChangeGroup together(preferences);
  if (record && record->is_object() && fieldOrNull(*record, "told").is_null()) {
    std::optional<OwedContentAnswer> entry = entryFrom(*record);
    if (entry && std::none_of(entries.begin(), entries.end(),
                              [&](const OwedContentAnswer& e) { return e.revision == entry->revision; })) {
      entries.insert(entries.begin(), std::move(*entry));
      writeList(preferences, entries);
    }
  }
  preferences.remove(kSingleOwedAnswerKey);
}

std::vector<OwedContentAnswer> loadEntries(Preferences& preferences) {
  std::vector<OwedContentAnswer> entries = readList(preferences);
  takeInSingleRecord(preferences, entries);
  return entries;
}
}  // namespace

json owedAnswerRequestOf(const json& message) {
  json request = json::object();
  request["action"] = fieldOrNull(message, "action");
  if (json id = fieldOrNull(message, "sync_id"); !id.is_null()) request["sync_id"] = std::move(id);
  return request;
}

std::vector<OwedContentAnswer> owedContentAnswers() { return loadEntries(Preferences::instance()); }

void noteOwedContentAnswer(const json& request, const std::string& revision) {
  Preferences& preferences = Preferences::instance();
  std::vector<OwedContentAnswer> entries = loadEntries(preferences);
  if (std::any_of(entries.begin(), entries.end(), [&](const OwedContentAnswer& e) { return e.revision == revision; }))
    return;
  entries.push_back(OwedContentAnswer{request, revision, std::nullopt});
  writeList(preferences, entries);
}

std::optional<json> undecidedContentAnswer(const std::string& revision) {
  for (auto& entry : owedContentAnswers())
    if (entry.revision == revision && !entry.answer) return std::move(entry.request);
  return std::nullopt;
}

OwedAnswerDecision decideOwedContentAnswer(const std::string& revision, const std::string& answer) {
  Preferences& preferences = Preferences::instance();
  std::vector<OwedContentAnswer> entries = loadEntries(preferences);
  auto owed = std::find_if(entries.begin(), entries.end(), [&](const OwedContentAnswer& e) { return e.revision == revision; });
  // Every message taken in is noted: one that is not there any more has had its answer.
  if (owed == entries.end() || owed->answer) return OwedAnswerDecision::answeredAlready;
  owed->answer = answer;
  writeList(preferences, entries);
  return OwedAnswerDecision::decided;
}

void forgetDeliveredContentAnswer(const std::string& revision) {
  Preferences& preferences = Preferences::instance();
  std::vector<OwedContentAnswer> entries = loadEntries(preferences);
  if (std::erase_if(entries, [&](const OwedContentAnswer& e) { return e.revision == revision; }) > 0)
    writeList(preferences, entries);
}

}  // namespace lv
