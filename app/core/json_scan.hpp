// One pass over JSON text without building a document: whether the text is valid JSON
// (RFC 8259, UTF-8) that nests within kJsonDepthLimit levels, as parseJson reads it, and the
// top-level object's "action" when that is a text. Used where large messages only need
// routing, and before every parse; it reads a few MiB in about a millisecond.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lv {

struct JsonScan {
  bool valid = false;
  bool tooDeep = false;  // refused for nesting deeper than kJsonDepthLimit before any other fault
  std::optional<std::string> action;  // set only for a valid object with a text "action"
};

JsonScan scanJson(std::string_view text);

}  // namespace lv
