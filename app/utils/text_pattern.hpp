// A compiled regular expression (PCRE2) for reading the output of programs and URLs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lv {

class TextPattern {
 public:
  explicit TextPattern(const char* pattern);
  ~TextPattern();
  TextPattern(const TextPattern&) = delete;
  TextPattern& operator=(const TextPattern&) = delete;

  // The first match in the text: the whole match followed by each group (none for a group
  // that took no part); none when the pattern does not match.
  std::optional<std::vector<std::optional<std::string>>> search(const std::string& text) const;
  bool matches(const std::string& text) const { return search(text).has_value(); }

 private:
  void* code_;  // pcre2_code*
};

}  // namespace lv
