// Regular expressions (PCRE2 with its JIT compiler where available) for reading the output of
// programs and URLs and for rewriting large outside texts such as SVG: no recursion on the
// stack, unlike std::regex. Byte-wise; UTF-8 passes through unchanged.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

struct PatternMatch {
  size_t start = 0;
  size_t end = 0;
  // Group 0 is the whole match; a group that took no part is none.
  std::vector<std::optional<std::string_view>> groups;
  std::string_view group(size_t i) const { return i < groups.size() && groups[i] ? *groups[i] : std::string_view(); }
};

class TextPattern {
 public:
  // Throws std::invalid_argument when the pattern does not compile.
  explicit TextPattern(const std::string& pattern, bool caseless = false);
  ~TextPattern();
  TextPattern(const TextPattern&) = delete;
  TextPattern& operator=(const TextPattern&) = delete;

  // The first match in the text: the whole match followed by each group (none for a group
  // that took no part); none when the pattern does not match.
  std::optional<std::vector<std::optional<std::string>>> search(const std::string& text) const;
  bool matches(const std::string& text) const { return search(text).has_value(); }

  // The first match at or after `from`. Throws std::runtime_error when matching fails for
  // another reason than "no match" (match limits).
  std::optional<PatternMatch> find(std::string_view text, size_t from = 0) const;
  std::vector<PatternMatch> findAll(std::string_view text) const;
  // Every match replaced by what `replacement` makes of it.
  std::string replaceAll(std::string_view text, const std::function<std::string(const PatternMatch&)>& replacement) const;

 private:
  void* code_;  // pcre2_code*
};

}  // namespace lv
