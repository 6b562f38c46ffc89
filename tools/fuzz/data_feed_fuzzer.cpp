// libFuzzer target: data feeds as the CMS answers "data-feed/<id>" (columns and ordered rows,
// cells as text, numbers, objects or JSON text) read through a composition object's "dataFeed"
// binding. The input is "<binding>\n<feed document>". Nothing may crash or trip a sanitizer, a
// row index stays within the rows, only web or data-image addresses count as images, and the
// document read once (FeedDocument, FeedSelection) shows what the rules show.
#include <cstdlib>

#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "services/data_feed_binding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  const std::string text = fuzz::text(data, size);
  const size_t cut = text.find('\n');
  auto document = lv::parseJson(cut == std::string::npos ? text : text.substr(cut + 1));
  if (!document) return 0;

  std::optional<lv::FeedBinding> binding;
  if (cut != std::string::npos) {
    if (auto spec = lv::parseOrderedJson(text.substr(0, cut))) binding = lv::FeedBinding::fromJson(*spec);
  }
  if (!binding) {
    // Without a readable binding, every column of the feed in turn, cycling through all rows.
    binding = lv::FeedBinding{};
    binding->feedId = "feed";
  }
  std::vector<std::string> columnIds{binding->columnId};
  if (binding->columnId.empty())
    for (const auto& column : lv::FeedRules::columns(*document))
      if (auto id = column.find("id"); id != column.end() && id->is_string()) columnIds.push_back(id->get<std::string>());

  const auto rows = lv::FeedRules::activeRows(*document, *binding);
  const long long count = static_cast<long long>(rows.size());
  const lv::FeedDocumentPtr read = lv::FeedDocument::of(*document);
  for (const auto& columnId : columnIds) {
    binding->columnId = columnId;
    const lv::FeedSelection selection = lv::FeedSelection::make(read, *binding);
    if (static_cast<long long>(selection.rows->size()) != count) std::abort();
    long long index = binding->initialRow > 0 ? binding->initialRow - 1 : 0;
    for (int shown = 0; shown < 16; ++shown) {
      const std::string value = lv::FeedRules::valueAt(*document, *binding, index);
      if (selection.valueAt(*binding, index) != value) std::abort();
      if (selection.next(*binding, index) != lv::FeedRules::next(*document, *binding, index)) std::abort();
      if (lv::FeedRules::isImageAddress(value)) {
        const std::string v = lv::toLower(lv::trim(value));
        if (!lv::startsWith(v, "http://") && !lv::startsWith(v, "https://") && !lv::startsWith(v, "data:image/"))
          std::abort();
      }
      index = lv::FeedRules::next(*document, *binding, index);
      if (count > 0 && (index < 0 || index >= count)) std::abort();
    }
  }
  return 0;
}
