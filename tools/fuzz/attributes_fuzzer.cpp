// libFuzzer target: player attributes as the CMS sends them ("update_player_attributes" data),
// as pages and plugins write them, as "attrs.json" holds them, and attribute rules checked
// against the store. Nothing may crash, leak or trip a sanitizer, and the store keeps its limits.
#include <cstdlib>
#include <fstream>

#include "core/paths.hpp"
#include "fuzz_support.hpp"
#include "services/player_attributes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  const std::string text = fuzz::text(data, size);
  {
    // The file read at start.
    const std::string dir = lv::Paths::get().stateDir;
    lv::makeDirs(dir);
    std::ofstream(lv::joinPath(dir, "attrs.json"), std::ios::binary | std::ios::trunc) << text;
    lv::PlayerAttributes stored;
    lv::Future<void> loaded = stored.load();
    fuzz::turnLoopUntil([&] { return loaded.isDone(); });
    if (!loaded.isDone() || stored.size() > lv::PlayerAttributes::maxAttributes) std::abort();
    fuzz::turnLoop();
  }
  auto value = lv::parseJson(text);
  if (!value) return 0;
  lv::PlayerAttributes store;
  store.applyFromCms(*value);
  store.setFromPlugin("plugin:fuzz", *value);
  if (value->is_object()) {
    for (const auto& [key, entry] : value->items()) {
      (void)lv::AttrValue::fromJson(entry);
      std::vector<std::string> values;
      if (entry.is_string()) values.push_back(entry.get<std::string>());
      (void)store.matches(key, values);
    }
  }
  if (store.size() > lv::PlayerAttributes::maxAttributes) std::abort();
  (void)store.plainValues().dump();
  return 0;
}
