#include "support/bulk_json_texts.hpp"

namespace lvtest {

std::string objectOfKeys(int keys) {
  std::string text = "{";
  text.reserve(static_cast<std::size_t>(keys) * 14 + 2);
  for (int n = 0; n < keys; ++n) text += (n ? ",\"k" : "\"k") + std::to_string(n) + "\":" + std::to_string(n);
  return text + "}";
}

std::string listOfSmallObjects(std::size_t bytes) {
  std::string text = "[";
  text.reserve(bytes + 16);
  for (int n = 0; text.size() < bytes; ++n) text += (n ? ",{\"n\":" : "{\"n\":") + std::to_string(n) + "}";
  return text + "]";
}

}  // namespace lvtest
