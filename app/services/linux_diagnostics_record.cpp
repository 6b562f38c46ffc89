#include "services/linux_diagnostics_record.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <stdexcept>

#include "core/text.hpp"
#include "core/time_format.hpp"
#include "services/linux_diagnostics.hpp"

namespace lv {

namespace {

constexpr size_t kMaxLogUnits = 1'000;
constexpr size_t kMaxStackUnits = 64'000;

// A compiled pattern matched byte-wise (the patterns are plain ASCII, the input may be anything).
class Pattern {
 public:
  explicit Pattern(const char* source) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    re_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED, 0, &code, &offset, nullptr);
    if (!re_) throw std::logic_error(std::string("bad pattern: ") + source);
    data_ = pcre2_match_data_create_from_pattern(re_, nullptr);
  }
  ~Pattern() {
    pcre2_match_data_free(data_);
    pcre2_code_free(re_);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  bool search(const std::string& text) const {
    int rc = pcre2_match(re_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data_, nullptr);
    return rc >= 0;
  }

 private:
  pcre2_code* re_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

const Pattern& watchdogPattern() {
  static const Pattern p(
      "^(Screen content (froze|is moving again)|Web page (connection failed; automatic retry active|recovered)|"
      "Secure remote-view adapter (stopped|unavailable)|Video position stopped progressing|"
      "lumenvia-player\\.service: Main process exited)");
  return p;
}

const Pattern& crashPattern() {
  static const Pattern p("code=dumped|status=(9/KILL|11/SEGV|6/ABRT)");
  return p;
}

}  // namespace

std::string isoUtcWithMicros(WallTime t) {
  std::string text = isoUtcMillis(t);
  int micros = utcParts(t).microsecond % 1000;
  if (micros == 0) return text;
  char extra[8];
  std::snprintf(extra, sizeof extra, "%03d", micros);
  return text.substr(0, text.size() - 1) + extra + "Z";
}

bool matchesWatchdogPattern(const std::string& text) { return watchdogPattern().search(trim(text)); }

bool isCrashExitMessage(const std::string& text) { return crashPattern().search(text); }

ordered_json buildDiagnosticsRecord(const std::string& message, const std::string& type,
                                    const DiagnosticsDetails& details, WallTime at, int processId) {
  ordered_json record;
  record["action"] = "player_logs";
  record["log"] = utf16Prefix(message, kMaxLogUnits);
  record["type"] = sanitizeUtf8(type);
  record["sender"] = "Linux";
  record["name"] = "Linux player";
  record["date_time"] = isoUtcWithMicros(at);
  if (!details.incident) return record;
  record["incident_type"] = sanitizeUtf8(*details.incident);
  record["event_id"] = details.identity ? sanitizeUtf8(*details.identity)
                                        : std::to_string(toMicros(at)) + "-" + std::to_string(processId);
  record["schema_version"] = 1;
  record["app_version"] = kDiagnosticsAppVersion;
  record["process_id"] = processId;
  if (details.stack) record["stack_trace"] = utf16Prefix(*details.stack, kMaxStackUnits);
  if (details.blockedMilliseconds) record["blocked_duration_ms"] = *details.blockedMilliseconds;
  return record;
}

}  // namespace lv
