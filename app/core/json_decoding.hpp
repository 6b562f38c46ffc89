// Reading JSON text from outside within bounds of size as well as depth, and reading large
// texts off the main loop: the text's value is built on a worker thread and handed back to the
// main loop, where everything that uses it runs.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/json.hpp"
#include "core/ordered_text_work.hpp"
#include "core/shared_text.hpp"
#include "core/task.hpp"

namespace lv {

// decodeJson refuses a longer text unread: beyond this, building its value alone could take
// more memory and time than a player can spare.
inline constexpr std::size_t kJsonTextLimit = 64 * 1024 * 1024;

class JsonTooLarge : public std::runtime_error {
 public:
  explicit JsonTooLarge(std::size_t size, std::size_t limit = kJsonTextLimit);
};

// The outcome of reading one text.
struct JsonReading {
  std::optional<json> value;     // the text's value, when it reads
  std::exception_ptr refusal;    // otherwise, why not (as decodeJson throws it)
  // A refused text: its top-level object's members that are neither lists nor objects and read
  // on their own (see shallowJsonObject), so that a refused command can still be answered.
  std::optional<json> topLevel;
};

// Reads the text as decodeJson does; never throws. A pure function: safe on any thread.
JsonReading readJson(std::string_view text);

// Lets go of a value on a worker thread: freeing the hundreds of thousands of small values of a
// large text would hold the main loop up for seconds.
void releaseOffLoop(json value);

// Reads texts one after another, each result handed over on the main loop in the order the
// texts were given. A text of at least kOffLoopBytes is read on a worker thread; a shorter one
// at once, and its future is complete on return unless an earlier text is still being read.
class OrderedJsonReader {
 public:
  static constexpr std::size_t kOffLoopBytes = OrderedTextWork::kOffLoopBytes;
  // The reader lets go of its share of the text on the thread that read it.
  Future<std::shared_ptr<JsonReading>> read(SharedText text);

 private:
  OrderedTextWork work_;
};

}  // namespace lv
