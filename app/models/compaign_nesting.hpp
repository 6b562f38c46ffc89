// Bounds on how deep a campaign message may nest, so that a hostile or cyclic message cannot
// exhaust the stack: JSON values nested deeper than kMaxMessageDepth levels are cut (read as
// null), and media items nested deeper than kMaxCompositionDepth compositions keep no nested
// zones. Each cut prints one "[Composition] " console line per parse or normalisation.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace lv {

inline constexpr size_t kMaxMessageDepth = 200;
inline constexpr int kMaxCompositionDepth = 32;

// Whether a list or object lies deeper than `limit` levels (the value itself is level 1).
bool jsonDeeperThan(const ordered_json& value, size_t limit);
// A copy in which every list or object deeper than `limit` levels is replaced by null.
ordered_json cutJsonDepth(const ordered_json& value, size_t limit);

// `message` itself when it nests within kMaxMessageDepth; otherwise a cut copy kept in
// `storage` (and a log line).
const ordered_json& boundedMessage(const ordered_json& message, ordered_json& storage);

// A console line of the composition rules ("[Composition] " is part of `line`).
void compositionLog(const std::string& line);

// While one lives, the composition lines of its thread are kept in it instead of printed: a
// message read on a worker thread has its lines printed on the main loop, in their place among
// the intake's own lines. The nesting state below is per thread too.
class CompositionLogCapture {
 public:
  CompositionLogCapture();
  ~CompositionLogCapture();
  CompositionLogCapture(const CompositionLogCapture&) = delete;
  CompositionLogCapture& operator=(const CompositionLogCapture&) = delete;
  std::vector<std::string> lines;
};

// One parse or normalisation: nesting cuts inside it are logged once.
class NestingOperation {
 public:
  NestingOperation();
  ~NestingOperation();
  NestingOperation(const NestingOperation&) = delete;
  NestingOperation& operator=(const NestingOperation&) = delete;
  // Logs `line` unless a cut was already logged in the current operation.
  static void logCut(const std::string& line);
};

// One level of media-item nesting while parsing or merging compositions.
class NestingScope {
 public:
  NestingScope();
  ~NestingScope();
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;
  // True when this level lies beyond kMaxCompositionDepth.
  bool tooDeep() const;
  static int current();
};

}  // namespace lv
