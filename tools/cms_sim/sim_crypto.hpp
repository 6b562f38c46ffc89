// Hashing and signing for the simulator's checks (OpenSSL), kept apart from the player's own
// helpers so that a fault there cannot hide behind the same code on both ends.
#pragma once

#include <optional>
#include <string>

namespace lvsim {

std::string sha256Hex(const std::string& data);
// HMAC-SHA256 with raw key bytes; lower-case hex digest.
std::string hmacSha256Hex(const std::string& keyBytes, const std::string& message);
// nullopt for an odd length or a non-hex character.
std::optional<std::string> hexToBytes(const std::string& hex);
std::string randomHex(size_t bytes);
bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace lvsim
