#include "core/json_decoding.hpp"

#include "core/worker_release.hpp"

namespace lv {

JsonTooLarge::JsonTooLarge(std::size_t size, std::size_t limit)
    : std::runtime_error("JSON text of " + std::to_string(size) + " bytes, longer than " + std::to_string(limit) +
                         " bytes") {}

JsonReading readJson(std::string_view text) {
  JsonReading out;
  try {
    out.value = decodeJson(text);
  } catch (...) {
    out.refusal = std::current_exception();
    out.topLevel = shallowJsonObject(text);
  }
  return out;
}

void releaseOffLoop(json value) {
  if (!value.is_structured() || value.empty()) return;
  releaseOnWorker(std::move(value));
}

Future<std::shared_ptr<JsonReading>> OrderedJsonReader::read(SharedText text) {
  auto reading = std::make_shared<JsonReading>();
  Completer<std::shared_ptr<JsonReading>> done;
  Future<std::shared_ptr<JsonReading>> future = done.future();
  const std::size_t bytes = text->size();
  // Completing the future resumes its waiters at once, and they may read more texts meanwhile.
  work_.run(
      bytes, [reading, text = std::move(text)] { *reading = readJson(*text); },
      [reading, done]() mutable { done.complete(reading); });
  return future;
}

}  // namespace lv
