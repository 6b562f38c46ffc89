// The result record of one settings key, as reported in "settings_applied".
#pragma once

#include <string>

#include "core/json.hpp"

namespace lv {

inline ordered_json appliedResult(const ordered_json& value) {
  return ordered_json{{"status", "applied"}, {"value", value}, {"message", ""}};
}

// The decoder preference takes effect at the next start; until then the value in force is
// the one of this start.
inline ordered_json safeVideoResult(bool wanted, bool inForce) {
  if (wanted == inForce) return appliedResult(inForce);
  return ordered_json{
      {"status", "pending"}, {"value", inForce}, {"message", "Decoder preference saved; applies at next player start"}};
}

inline ordered_json unsupportedResult(const std::string& message) {
  return ordered_json{{"status", "unsupported"}, {"message", message}};
}

inline ordered_json waitingForScreenResult(const ordered_json& value, const std::string& reason) {
  return ordered_json{{"status", "pending"}, {"value", value}, {"message", "Waiting for a screen: " + reason}};
}

inline ordered_json failedResult(const std::string& message) {
  return ordered_json{{"status", "failed"}, {"message", message}};
}

}  // namespace lv
