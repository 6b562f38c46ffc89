#include "cms_sim/pairing_service.hpp"

#include <glib.h>

#include "cms_sim/sim_crypto.hpp"

namespace lvsim {

nlohmann::json PlayerRecord::answer() const {
  nlohmann::json a = nlohmann::json::object();
  a["player_code"] = playerCode;
  a["paired"] = paired;
  a["settings"] = settings;
  a["data"] = data;
  return a;
}

void PairingService::changed() {
  if (onChanged) onChanged();
}

std::string PairingService::newCode() {
  if (!nextCode_.empty()) return std::exchange(nextCode_, std::string());
  // Letters and digits that read unambiguously on a screen.
  static const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  for (;;) {
    std::string hex = randomHex(6), code;
    for (size_t i = 0; i < hex.size(); i += 2)
      code.push_back(alphabet[std::stoi(hex.substr(i, 2), nullptr, 16) % 32]);
    if (!find(code)) return code;
  }
}

PlayerRecord& PairingService::registerDevice(const std::string& uuid) {
  PlayerRecord r;
  r.uuid = uuid;
  r.playerCode = newCode();
  r.firstSeenMs = g_get_monotonic_time() / 1000;
  int id = nextId_++;
  r.data["id"] = id;
  r.data["name"] = "Screen " + r.playerCode;
  std::string mac = randomHex(3);
  r.data["macAddress"] = "02:00:00:" + mac.substr(0, 2) + ":" + mac.substr(2, 2) + ":" + mac.substr(4, 2);
  r.data["tags"] = nlohmann::json::array();
  lastCode_ = r.playerCode;
  auto& stored = byUuid_[uuid] = std::move(r);
  return stored;
}

PlayerRecord& PairingService::addDevice(const std::string& uuid, const std::string& code, bool paired) {
  setNextPlayerCode(code);
  PlayerRecord& r = registerDevice(uuid);
  r.paired = paired;
  changed();
  return r;
}

void PairingService::handle(const ExchangePtr& ex) {
  if (ex->method() != "POST") return ex->respondError(405, "method not allowed");
  auto body = ex->json();
  if (!body.is_object()) return ex->respondError(400, "body must be a JSON object");
  if (!body.contains("uuid") || !body["uuid"].is_string() || body["uuid"].get<std::string>().empty())
    return ex->respondError(400, "uuid is required");
  const std::string uuid = body["uuid"];
  auto it = byUuid_.find(uuid);
  PlayerRecord& r = it == byUuid_.end() ? registerDevice(uuid) : it->second;
  r.requests++;
  if (!r.paired && autoPairAfterSec_ &&
      g_get_monotonic_time() / 1000 - r.firstSeenMs >= int64_t(*autoPairAfterSec_) * 1000) {
    r.paired = true;
    if (onPaired) onPaired(r);
  }
  changed();
  ex->respondJson(200, r.answer());
}

PlayerRecord* PairingService::find(const std::string& code) {
  for (auto& [uuid, r] : byUuid_)
    if (r.playerCode == code) return &r;
  return nullptr;
}

const PlayerRecord* PairingService::byCode(const std::string& code) const {
  return const_cast<PairingService*>(this)->find(code);
}

const PlayerRecord* PairingService::byUuid(const std::string& uuid) const {
  auto it = byUuid_.find(uuid);
  return it == byUuid_.end() ? nullptr : &it->second;
}

std::vector<PlayerRecord> PairingService::devices() const {
  std::vector<PlayerRecord> out;
  for (const auto& [uuid, r] : byUuid_) out.push_back(r);
  return out;
}

bool PairingService::pair(const std::string& code) {
  PlayerRecord* r = find(code);
  if (!r) return false;
  bool was = r->paired;
  r->paired = true;
  if (!was && onPaired) onPaired(*r);
  changed();
  return true;
}

bool PairingService::unpair(const std::string& code) {
  PlayerRecord* r = find(code);
  if (!r) return false;
  r->paired = false;
  changed();
  return true;
}

bool PairingService::remove(const std::string& code) {
  for (auto it = byUuid_.begin(); it != byUuid_.end(); ++it) {
    if (it->second.playerCode != code) continue;
    byUuid_.erase(it);
    changed();
    return true;
  }
  return false;
}

bool PairingService::setSettings(const std::string& code, nlohmann::json settings) {
  PlayerRecord* r = find(code);
  if (!r) return false;
  r->settings = std::move(settings);
  changed();
  return true;
}

bool PairingService::mergeData(const std::string& code, const nlohmann::json& data) {
  PlayerRecord* r = find(code);
  if (!r || !data.is_object()) return false;
  for (auto it = data.begin(); it != data.end(); ++it) r->data[it.key()] = it.value();
  changed();
  return true;
}

nlohmann::json PairingService::toJson() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [uuid, r] : byUuid_) {
    nlohmann::json e = nlohmann::json::object();
    e["uuid"] = r.uuid;
    e["player_code"] = r.playerCode;
    e["paired"] = r.paired;
    e["settings"] = r.settings;
    e["data"] = r.data;
    list.push_back(std::move(e));
  }
  nlohmann::json out = nlohmann::json::object();
  out["devices"] = std::move(list);
  out["next_id"] = nextId_;
  return out;
}

void PairingService::loadJson(const nlohmann::json& j) {
  if (!j.is_object() || !j.contains("devices") || !j["devices"].is_array()) return;
  for (const auto& e : j["devices"]) {
    if (!e.is_object() || !e.value("uuid", nlohmann::json()).is_string()) continue;
    PlayerRecord r;
    r.uuid = e["uuid"];
    r.playerCode = e.value("player_code", "");
    r.paired = e.value("paired", false);
    r.settings = e.value("settings", nlohmann::json::object());
    r.data = e.value("data", nlohmann::json::object());
    r.firstSeenMs = g_get_monotonic_time() / 1000;
    if (r.playerCode.empty()) continue;
    lastCode_ = r.playerCode;
    byUuid_[r.uuid] = std::move(r);
  }
  if (j.contains("next_id") && j["next_id"].is_number_integer()) nextId_ = j["next_id"];
}

}  // namespace lvsim
