#include "utils/text_pattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace lv {

namespace {
struct MatchData {
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  pcre2_match_data* data;
};

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(code, buffer, sizeof buffer);
  return reinterpret_cast<const char*>(buffer);
}

bool boundReached(int code) {
  return code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT || code == PCRE2_ERROR_HEAPLIMIT ||
         code == PCRE2_ERROR_JIT_STACKLIMIT;
}
}  // namespace

TextPattern::TextPattern(const std::string& pattern, bool caseless, std::optional<MatchBounds> bounds) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), caseless ? PCRE2_CASELESS : 0,
                        &error, &offset, nullptr);
  if (!code_) throw std::logic_error("bad pattern " + pattern + ": " + errorText(error));
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is missing
  if (bounds) {
    // The compiled code is JIT code when the machine allows: the step bound holds there too,
    // the depth and heap bounds hold for the interpreter.
    context_ = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context_, bounds->steps);
    pcre2_set_depth_limit(context_, bounds->depth);
    pcre2_set_heap_limit(context_, bounds->heapKiB);
  }
}

TextPattern::~TextPattern() {
  pcre2_match_context_free(context_);
  pcre2_code_free(code_);
}

std::optional<PatternMatch> TextPattern::find(std::string_view text, size_t from) const {
  if (from > text.size()) return std::nullopt;
  MatchData md(code_);
  int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, md.data, context_);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (boundReached(rc)) throw PatternBoundError("pattern match gave up: " + errorText(rc));
  if (rc < 0) throw std::runtime_error("pattern match failed: " + errorText(rc));
  uint32_t count = pcre2_get_ovector_count(md.data);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
  PatternMatch m;
  m.start = ov[0];
  m.end = ov[1];
  m.groups.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    m.groups[i] = text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
  }
  return m;
}

std::vector<PatternMatch> TextPattern::findAll(std::string_view text) const {
  std::vector<PatternMatch> out;
  size_t from = 0;
  while (auto m = find(text, from)) {
    // An empty match moves on by one byte so the search always ends.
    from = m->end > m->start ? m->end : m->end + 1;
    out.push_back(std::move(*m));
    if (from > text.size()) break;
  }
  return out;
}

std::string TextPattern::replaceAll(std::string_view text,
                                    const std::function<std::string(const PatternMatch&)>& replacement) const {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (const PatternMatch& m : findAll(text)) {
    out.append(text.substr(copied, m.start - copied));
    out += replacement(m);
    copied = m.end;
  }
  out.append(text.substr(copied));
  return out;
}

std::optional<std::vector<std::optional<std::string>>> TextPattern::search(const std::string& text) const {
  auto m = find(text);
  if (!m) return std::nullopt;
  std::vector<std::optional<std::string>> out;
  for (auto& g : m->groups) out.push_back(g ? std::optional<std::string>(std::string(*g)) : std::nullopt);
  return out;
}

}  // namespace lv
