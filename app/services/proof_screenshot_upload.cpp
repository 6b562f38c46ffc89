// Upload of one proof screenshot: multipart POST to "player/screenshot", signed with the
// proof-of-play key when one is held, up to three attempts.
#include <cctype>

#include "core/crypto.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/http_client.hpp"
#include "services/proof_screenshots.hpp"

namespace lv {

namespace {
constexpr int kUploadAttempts = 3;
constexpr long long kAnswerTimeoutMs = 60'000;
constexpr Millis kRetryStep{20'000};

bool isHexKey(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string hexToBytes(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

MultipartField textField(const std::string& name, const std::string& value) {
  MultipartField field;
  field.name = name;
  field.value = value;
  return field;
}

bool finished(int status) { return status == 200 || status == 201 || status == 400 || status == 413; }
}  // namespace

std::optional<std::string> storedPopKey(const std::string& stateDir, const std::string& playerCode) {
  auto stored = parseJson(readFileText(joinPath(stateDir, "pop/key.json")).value_or(""));
  if (!stored || !stored->is_object()) return std::nullopt;
  auto code = stored->find("player_code");
  auto key = stored->find("key");
  if (code == stored->end() || !code->is_string() || code->get<std::string>() != playerCode) return std::nullopt;
  if (key == stored->end() || key->is_null()) return std::nullopt;
  std::string text = textForm(*key);
  if (!isHexKey(text)) return std::nullopt;
  return toLower(text);
}

std::string signForCms(const std::string& hexKey, const std::string& ts, const std::string& playerCode,
                       const std::string& body) {
  return hmacSha256Hex(hexToBytes(hexKey), ts + "." + playerCode + "." + body);
}

Task<std::optional<std::string>> ProofScreenshots::_signingKey() {
  if (signingKey) co_return co_await signingKey();
  co_return storedPopKey(stateDir_, playerCode_);
}

Task<void> ProofScreenshots::_upload(std::string image, std::string reason, std::optional<std::string> requestId,
                                     std::optional<std::string> campaignId) {
  const std::string digest = sha256Hex(image);
  for (int attempt = 1; attempt <= kUploadAttempts; ++attempt) {
    std::optional<std::string> key;
    try {
      key = co_await _signingKey();
    } catch (const std::exception&) {
      key.reset();
    }
    HttpRequest request;
    request.method = "POST";
    request.url = apiBaseUrl_ + "player/screenshot";
    request.timeouts.totalMs = kAnswerTimeoutMs;
    request.multipart.push_back(textField("player_code", playerCode_));
    request.multipart.push_back(textField("reason", reason));
    if (key) {
      std::string ts = std::to_string(nowMillis() / 1000);
      request.multipart.push_back(textField("ts", ts));
      request.multipart.push_back(textField("signature", signForCms(*key, ts, playerCode_, digest)));
    }
    if (requestId && !requestId->empty()) request.multipart.push_back(textField("request_id", *requestId));
    if (campaignId && !campaignId->empty()) request.multipart.push_back(textField("campaign_id", *campaignId));
    MultipartField file;
    file.name = "image";
    file.filename = "proof.jpg";
    file.contentType = "application/octet-stream";
    file.value = image;
    request.multipart.push_back(std::move(file));

    HttpResponse response = co_await HttpClient::instance().send(std::move(request));
    if (!response.failed()) {
      if (finished(response.status)) co_return;
      if (response.status == 401) {
        if (keyRejected) keyRejected();
        continue;
      }
    }
    if (attempt < kUploadAttempts) co_await sleepFor(kRetryStep * attempt);
  }
}

}  // namespace lv
