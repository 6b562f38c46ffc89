#include "cms_sim/pop_service.hpp"

#include <algorithm>
#include <cctype>

#include "cms_sim/sim_crypto.hpp"

namespace lvsim {

namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
// Decimal text of a JSON integer (or of the digits of a text), empty otherwise.
std::string tsText(const nlohmann::json& v) {
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_string()) {
    std::string s = v;
    if (!s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
      return s;
  }
  return {};
}
}  // namespace

std::optional<std::string> PopService::sign(const std::string& hexKey, const std::string& ts,
                                            const std::string& code, const std::string& body) {
  auto key = hexToBytes(hexKey);
  if (!key) return std::nullopt;
  return hmacSha256Hex(*key, ts + "." + code + "." + body);
}

std::optional<std::string> PopService::keyFor(const std::string& code) const {
  auto it = keys_.find(code);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

std::string PopService::checkSignature(const std::string& code, const std::string& ts,
                                       const std::string& body, const std::string& signature) const {
  auto key = keyFor(code);
  if (!key) return "no signing key issued to " + code;
  if (ts.empty()) return "ts missing";
  auto expected = sign(*key, ts, code, body);
  if (!expected || !constantTimeEquals(*expected, lower(signature))) return "invalid signature";
  return {};
}

void PopService::handleKey(const ExchangePtr& ex) {
  if (ex->method() != "POST") return ex->respondError(405, "method not allowed");
  auto body = ex->json();
  if (!body.is_object() || !body.contains("player_code") || !body["player_code"].is_string() ||
      body["player_code"].get<std::string>().empty())
    return ex->respondError(400, "player_code is required");
  const std::string code = body["player_code"];
  auto it = keys_.find(code);
  if (it == keys_.end()) it = keys_.emplace(code, randomHex(32)).first;
  nlohmann::json answer = nlohmann::json::object();
  answer["key"] = it->second;
  ex->respondJson(200, answer);
}

nlohmann::json PopService::resultFor(const nlohmann::json& entry) const {
  nlohmann::json r = nlohmann::json::object();
  if (entry.is_object() && entry.contains("client_event_id")) r["client_event_id"] = entry["client_event_id"];
  std::string contentId =
      entry.is_object() && entry.contains("content_id") && entry["content_id"].is_string() ? entry["content_id"].get<std::string>() : "";
  if (contentId.empty()) {
    r["error"] = "content_id is required";
    return r;
  }
  auto err = entryErrors_.find(contentId);
  if (err != entryErrors_.end()) {
    r["error"] = err->second;
    return r;
  }
  r["status"] = "recorded";
  return r;
}

void PopService::handleBatch(const ExchangePtr& ex) {
  if (ex->method() != "POST") return ex->respondError(405, "method not allowed");
  PopBatch batch;
  auto refuse = [&](int status, const std::string& why) {
    batch.status = status;
    batch.refusal = why;
    batches_.push_back(batch);
    ex->respondError(status, why);
  };
  auto body = ex->json();
  if (!body.is_object()) return refuse(400, "body must be a JSON object");
  if (!body.contains("player_code") || !body["player_code"].is_string() ||
      body["player_code"].get<std::string>().empty())
    return refuse(400, "player_code is required");
  batch.playerCode = body["player_code"];

  if (body.contains("signature")) {
    batch.signedBatch = true;
    if (!body["signature"].is_string() || !body.contains("contents_json") || !body["contents_json"].is_string())
      return refuse(400, "signed batch needs contents_json and signature texts");
    const std::string ts = tsText(body.value("ts", nlohmann::json()));
    batch.ts = ts.empty() ? 0 : std::stoll(ts);
    const std::string contentsJson = body["contents_json"];
    batch.contents = nlohmann::json::parse(contentsJson, nullptr, false);
    std::string why = checkSignature(batch.playerCode, ts, contentsJson, body["signature"]);
    if (!why.empty()) return refuse(401, why);
  } else {
    if (requireSignature_) return refuse(401, "signature required");
    batch.contents = body.value("contents", nlohmann::json());
  }
  if (!batch.contents.is_array()) return refuse(400, "contents must be an array");

  for (const auto& entry : batch.contents) batch.results.push_back(resultFor(entry));
  batch.status = 200;
  batches_.push_back(batch);
  nlohmann::json answer = nlohmann::json::object();
  answer["results"] = batch.results;
  ex->respondJson(200, answer);
}

std::vector<nlohmann::json> PopService::acceptedEntries() const {
  std::vector<nlohmann::json> out;
  for (const auto& b : batches_) {
    if (b.status != 200) continue;
    for (size_t i = 0; i < b.contents.size() && i < b.results.size(); ++i)
      if (!b.results[i].contains("error")) out.push_back(b.contents[i]);
  }
  return out;
}

void PopService::handleScreenshot(const ExchangePtr& ex) {
  if (ex->method() != "POST") return ex->respondError(405, "method not allowed");
  ScreenshotUpload up;
  auto refuse = [&](int status, const std::string& why) {
    up.status = status;
    up.refusal = why;
    screenshots_.push_back(up);
    ex->respondError(status, why);
  };
  MultipartForm form = ex->form();
  if (!form.valid) return refuse(400, "multipart/form-data expected");
  for (const auto& p : form.parts)
    if (p.filename.empty()) up.fields[p.name] = p.data;
  if (const FormPart* image = form.part("image")) {
    up.image = image->data;
    up.imageFilename = image->filename;
    up.imageContentType = image->contentType;
  }
  const std::string code = up.fields.count("player_code") ? up.fields["player_code"] : "";
  if (code.empty()) return refuse(400, "player_code is required");
  if (up.image.empty()) return refuse(400, "image is required");
  if (up.fields.count("signature")) {
    up.signedUpload = true;
    std::string why = checkSignature(code, tsText(up.fields["ts"]), sha256Hex(up.image), up.fields["signature"]);
    if (!why.empty()) return refuse(401, why);
  } else if (requireSignature_) {
    return refuse(401, "signature required");
  }
  up.status = 201;
  screenshots_.push_back(up);
  nlohmann::json answer = nlohmann::json::object();
  answer["success"] = true;
  ex->respondJson(201, answer);
}

}  // namespace lvsim
