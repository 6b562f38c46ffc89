#include "services/linux_pop_signing.hpp"

#include <cctype>

#include "core/crypto.hpp"
#include "core/json_text.hpp"

namespace lv {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool PopSigning::isValidKey(const std::optional<std::string>& key) {
  if (!key || key->size() != 64) return false;
  for (char c : *key)
    if (hexValue(c) < 0) return false;
  return true;
}

std::string PopSigning::_hexToBytes(const std::string& hex) {
  if (hex.size() % 2 != 0) throw PopFormatError("odd hex length");
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) throw PopFormatError("invalid hex digit");
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

std::string PopSigning::sign(const std::string& hexKey, long long ts, const std::string& playerCode,
                             const std::string& body) {
  return hmacSha256Hex(_hexToBytes(hexKey), std::to_string(ts) + "." + playerCode + "." + body);
}

std::string PopSigning::sha256Hex(const std::string& bytes) { return lv::sha256Hex(bytes); }

void PopEnvelope::_sign(ordered_json& envelope, const std::string& playerCode, const ordered_json& reports,
                        const std::string& key, long long ts) {
  const std::string contentsJson = encodeJson(reports);
  envelope["sender"] = "linux";
  envelope["ts"] = ts;
  envelope["contents_json"] = contentsJson;
  envelope["signature"] = PopSigning::sign(key, ts, playerCode, contentsJson);
}

std::string PopEnvelope::restBody(const std::string& playerCode, const ordered_json& reports,
                                  const std::optional<std::string>& key, long long ts) {
  ordered_json body = ordered_json::object();
  body["player_code"] = playerCode;
  if (key)
    _sign(body, playerCode, reports, *key, ts);
  else
    body["contents"] = reports;
  return encodeJson(body);
}

std::string PopEnvelope::mqttMessage(const std::string& playerCode, const ordered_json& reports,
                                     const std::optional<std::string>& key, long long ts) {
  ordered_json message = ordered_json::object();
  message["action"] = "content_proof_of_play";
  if (key) {
    _sign(message, playerCode, reports, *key, ts);
  } else {
    message["sender"] = "linux";
    message["contents"] = reports;
  }
  return encodeJson(message);
}

}  // namespace lv
