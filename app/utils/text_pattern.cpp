#define PCRE2_CODE_UNIT_WIDTH 8
#include "utils/text_pattern.hpp"

#include <pcre2.h>

#include <stdexcept>

namespace lv {

TextPattern::TextPattern(const char* pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr);
  if (!code_) throw std::invalid_argument(std::string("bad pattern ") + pattern);
}

TextPattern::~TextPattern() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

std::optional<std::vector<std::optional<std::string>>> TextPattern::search(const std::string& text) const {
  auto* code = static_cast<pcre2_code*>(code_);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, nullptr);
  std::optional<std::vector<std::optional<std::string>>> groups;
  if (rc > 0) {
    uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    groups.emplace();
    for (uint32_t i = 0; i <= count; ++i) {
      PCRE2_SIZE start = ovector[2 * i], end = ovector[2 * i + 1];
      if (i < static_cast<uint32_t>(rc) && start != PCRE2_UNSET)
        groups->push_back(text.substr(start, end - start));
      else
        groups->push_back(std::nullopt);
    }
  }
  pcre2_match_data_free(data);
  return groups;
}

}  // namespace lv
