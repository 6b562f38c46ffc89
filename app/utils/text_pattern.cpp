#define PCRE2_CODE_UNIT_WIDTH 8
#include "utils/text_pattern.hpp"

#include <pcre2.h>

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

pcre2_code* codeOf(void* code) { return static_cast<pcre2_code*>(code); }
}  // namespace

TextPattern::TextPattern(const std::string& pattern, bool caseless) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(),
                                   caseless ? PCRE2_CASELESS : 0, &error, &offset, nullptr);
  if (!code) throw std::invalid_argument("bad pattern " + pattern + ": " + errorText(error));
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter runs where JIT is missing
  code_ = code;
}

TextPattern::~TextPattern() { pcre2_code_free(codeOf(code_)); }

std::optional<std::vector<std::optional<std::string>>> TextPattern::search(const std::string& text) const {
  std::optional<PatternMatch> m;
  try {
    m = find(text);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  if (!m) return std::nullopt;
  std::vector<std::optional<std::string>> groups;
  for (const auto& g : m->groups) groups.push_back(g ? std::optional<std::string>(std::string(*g)) : std::nullopt);
  return groups;
}

std::optional<PatternMatch> TextPattern::find(std::string_view text, size_t from) const {
  if (from > text.size()) return std::nullopt;
  pcre2_code* code = codeOf(code_);
  MatchData md(code);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, md.data, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw std::runtime_error("pattern match failed: " + errorText(rc));
  uint32_t count = pcre2_get_ovector_count(md.data);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
  PatternMatch m;
  m.start = ov[0];
  m.end = ov[1];
  m.groups.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if ((rc > 0 && i >= static_cast<uint32_t>(rc)) || ov[2 * i] == PCRE2_UNSET) continue;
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

}  // namespace lv
