// Signing of proof-of-play batches with the per-player key, and the two envelopes a batch
// travels in: the HTTPS body and the MQTT fallback message.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/json.hpp"

namespace lv {

class PopFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PopSigning {
  // Exactly 64 hexadecimal digits, either case.
  static bool isValidKey(const std::optional<std::string>& key);
  // Lower-case hex HMAC-SHA256 under the key's bytes over "<ts>.<player code>.<body>".
  static std::string sign(const std::string& hexKey, long long ts, const std::string& playerCode,
                          const std::string& body);
  static std::string sha256Hex(const std::string& bytes);
  // Throws PopFormatError("odd hex length") for an odd number of digits, and for a non-digit.
  static std::string _hexToBytes(const std::string& hex);
};

struct PopEnvelope {
  // {"player_code", "contents"}, or signed {"player_code", "sender", "ts", "contents_json", "signature"}.
  static std::string restBody(const std::string& playerCode, const ordered_json& reports,
                              const std::optional<std::string>& key, long long ts);
  // {"action": "content_proof_of_play", "sender", "contents"}, or signed with ts, contents_json and
  // signature in place of "contents".
  static std::string mqttMessage(const std::string& playerCode, const ordered_json& reports,
                                 const std::optional<std::string>& key, long long ts);
  static void _sign(ordered_json& envelope, const std::string& playerCode, const ordered_json& reports,
                    const std::string& key, long long ts);
};

}  // namespace lv
