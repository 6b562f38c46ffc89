// libFuzzer target: what arrives on the player's topics before any branch reads it: the
// bounded JSON reader, the routing scan (which must agree with it on validity and on the
// top-level "action"), the top-level read of a refused message and the re-send comparison.
#include <cstdlib>

#include "core/json.hpp"
#include "core/json_scan.hpp"
#include "fuzz_support.hpp"
#include "services/content_resend.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  const std::string text = fuzz::text(data, size);
  std::string why;
  std::optional<lv::json> value = lv::parseJson(text, &why);
  lv::JsonScan scan = lv::scanJson(text);
  if (scan.valid != value.has_value()) std::abort();
  if (value) {
    auto action = value->is_object() ? value->find("action") : value->end();
    const bool textAction = value->is_object() && action != value->end() && action->is_string();
    if (textAction != scan.action.has_value()) std::abort();
    if (textAction && action->get<std::string>() != *scan.action) std::abort();
    (void)value->dump();
    lv::ordered_json ordered = lv::decodeOrderedJson(text);
    (void)lv::sameContent(text, ordered);
  } else if (why.size() > 400 || !g_utf8_validate(why.data(), static_cast<gssize>(why.size()), nullptr)) {
    std::abort();  // a refusal text is logged and published as it is
  }
  if (auto top = lv::shallowJsonObject(text))
    for (const auto& member : *top)
      if (member.is_structured()) std::abort();
  return 0;
}
