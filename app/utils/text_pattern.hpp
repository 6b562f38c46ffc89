// Regular expressions over large or outside texts (PCRE2 with its JIT compiler: no recursion
// on the stack, linear for the patterns used here). Byte-wise; UTF-8 passes through unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

typedef struct pcre2_real_code_8 pcre2_code_8;
typedef struct pcre2_real_match_context_8 pcre2_match_context_8;

namespace lv {

struct PatternMatch {
  size_t start = 0;
  size_t end = 0;
  // Group 0 is the whole match; a group that took no part is none.
  std::vector<std::optional<std::string_view>> groups;
  std::string_view group(size_t i) const { return i < groups.size() && groups[i] ? *groups[i] : std::string_view(); }
};

// How much work one match may take, for patterns that come from outside: the steps of the
// matcher, its backtracking depth and the heap it may use. A match that runs out gives up.
struct MatchBounds {
  uint32_t steps = 100'000;
  uint32_t depth = 10'000;
  uint32_t heapKiB = 1024;
};

// A match gave up on its bounds (or its stack), neither matching nor failing to match.
class PatternBoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TextPattern {
 public:
  // Throws std::logic_error when the pattern does not compile. Without bounds, a match runs
  // within the library's own (generous) limits.
  explicit TextPattern(const std::string& pattern, bool caseless = false,
                       std::optional<MatchBounds> bounds = std::nullopt);
  ~TextPattern();
  TextPattern(const TextPattern&) = delete;
  TextPattern& operator=(const TextPattern&) = delete;

  // The first match at or after `from`. Throws PatternBoundError when a match gives up on its
  // bounds, std::runtime_error when it fails otherwise.
  std::optional<PatternMatch> find(std::string_view text, size_t from = 0) const;
  std::vector<PatternMatch> findAll(std::string_view text) const;
  // The first match as texts: the whole match followed by each group (none for a group that
  // took no part); none when the pattern does not match.
  std::optional<std::vector<std::optional<std::string>>> search(const std::string& text) const;
  bool matches(const std::string& text) const { return find(text).has_value(); }
  // Every match replaced by what `replacement` makes of it.
  std::string replaceAll(std::string_view text, const std::function<std::string(const PatternMatch&)>& replacement) const;

 private:
  pcre2_code_8* code_ = nullptr;
  pcre2_match_context_8* context_ = nullptr;  // the bounds; none without
};

}  // namespace lv
