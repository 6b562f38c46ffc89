// Proof of play: "player/pop-key" issues a signing key per player code, "player/content-proof-
// of-play" checks a signed batch (HMAC-SHA256 over "<ts>.<player code>.<contents_json>") and
// answers one result per entry, "player/screenshot" checks a signed upload (the signed body is
// the SHA-256 hex of the image).
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cms_sim/exchange.hpp"

namespace lvsim {

struct PopBatch {
  std::string playerCode;
  bool signedBatch = false;
  int64_t ts = 0;
  nlohmann::json contents = nlohmann::json::array();  // the report entries
  int status = 0;                                      // the answer's status
  std::string refusal;                                 // why it was refused, empty when accepted
  nlohmann::json results = nlohmann::json::array();    // per-entry results when accepted
};

struct ScreenshotUpload {
  std::map<std::string, std::string> fields;  // text fields
  std::string image;                          // bytes of the "image" part
  std::string imageFilename;
  std::string imageContentType;
  bool signedUpload = false;
  int status = 0;
  std::string refusal;
};

class PopService {
 public:
  void handleKey(const ExchangePtr& ex);
  void handleBatch(const ExchangePtr& ex);
  void handleScreenshot(const ExchangePtr& ex);

  // The key issued to a player (64 lower-case hex digits), nullopt before the first request.
  std::optional<std::string> keyFor(const std::string& code) const;
  void setKey(const std::string& code, const std::string& hexKey) { keys_[code] = hexKey; }
  // Issues a fresh key at the next request (old signatures stop passing).
  void rotateKey(const std::string& code) { keys_.erase(code); }
  // Unsigned batches and uploads are refused with 401 when set (default: accepted).
  void setRequireSignature(bool on) { requireSignature_ = on; }
  // The per-entry error answered for every entry of this content id ("Content not found", ...).
  void setEntryError(const std::string& contentId, const std::string& error) { entryErrors_[contentId] = error; }
  void clearEntryErrors() { entryErrors_.clear(); }

  const std::vector<PopBatch>& batches() const { return batches_; }
  // Entries of accepted batches whose result has no error.
  std::vector<nlohmann::json> acceptedEntries() const;
  const std::vector<ScreenshotUpload>& screenshots() const { return screenshots_; }

  // The signature a player must send.
  static std::optional<std::string> sign(const std::string& hexKey, const std::string& ts,
                                         const std::string& code, const std::string& body);

 private:
  // "" when the signature holds, else why not.
  std::string checkSignature(const std::string& code, const std::string& ts, const std::string& body,
                             const std::string& signature) const;
  nlohmann::json resultFor(const nlohmann::json& entry) const;

  std::map<std::string, std::string> keys_;
  std::map<std::string, std::string> entryErrors_;
  bool requireSignature_ = false;
  std::vector<PopBatch> batches_;
  std::vector<ScreenshotUpload> screenshots_;
};

}  // namespace lvsim
