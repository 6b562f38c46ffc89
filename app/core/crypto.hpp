// SHA-256, HMAC-SHA256 (lower-case hex) and secure random bytes (OpenSSL libcrypto).
#pragma once

#include <optional>
#include <string>

namespace lv {

std::string sha256Hex(const std::string& data);
// Streams the file; nullopt when it cannot be read.
std::optional<std::string> sha256FileHex(const std::string& path);
std::string hmacSha256Hex(const std::string& key, const std::string& message);
std::string randomBytes(size_t n);
std::string randomHex(size_t bytes);
std::string toHex(const std::string& bytes);
// Whether two secrets are equal, in a time that tells nothing of where they differ or how long
// either is (their SHA-256 digests are compared in constant time).
bool sameSecret(const std::string& a, const std::string& b);

// Incremental SHA-256 for streamed downloads.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t n);
  std::string hexDigest();

 private:
  void* ctx_;
};

}  // namespace lv
