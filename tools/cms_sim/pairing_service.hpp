// "player/connection/": the pairing answers. A device unknown to the CMS gets a player code
// and "paired": false (the code is shown on screen); it becomes paired when the test or the
// demo says so, or by itself some seconds after it was first seen (auto-pair).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cms_sim/exchange.hpp"

namespace lvsim {

struct PlayerRecord {
  std::string uuid;
  std::string playerCode;
  bool paired = false;
  // Device settings sent with the answer ("settings").
  nlohmann::json settings = nlohmann::json::object();
  // The player record sent as "data": "id", "name", "macAddress", "tags", "locationName",
  // "attrs", "removed", ...
  nlohmann::json data = nlohmann::json::object();
  int64_t firstSeenMs = 0;  // monotonic
  int requests = 0;

  nlohmann::json answer() const;
};

class PairingService {
 public:
  void handle(const ExchangePtr& ex);

  // A device not seen before is paired once this many seconds have passed since its first
  // request; nullopt (the default): only pair() pairs.
  void setAutoPairAfter(std::optional<int> seconds) { autoPairAfterSec_ = seconds; }
  // The code given to the next unknown device (default: random).
  void setNextPlayerCode(const std::string& code) { nextCode_ = code; }
  // Known in advance (a device that was paired before).
  PlayerRecord& addDevice(const std::string& uuid, const std::string& code, bool paired);

  bool pair(const std::string& code);
  bool unpair(const std::string& code);
  // Forgets the device (deleted in the CMS): its next request gets a new code.
  bool remove(const std::string& code);
  // Settings and player record of a device; data entries are merged into "data".
  bool setSettings(const std::string& code, nlohmann::json settings);
  bool mergeData(const std::string& code, const nlohmann::json& data);

  const PlayerRecord* byCode(const std::string& code) const;
  const PlayerRecord* byUuid(const std::string& uuid) const;
  std::vector<PlayerRecord> devices() const;
  // The code of the most recently registered device, empty when none.
  std::string lastCode() const { return lastCode_; }

  // Called when a device becomes paired (by pair() or auto-pair).
  std::function<void(const PlayerRecord&)> onPaired;
  // Called after every change (the demo saves the registry).
  std::function<void()> onChanged;

  nlohmann::json toJson() const;
  void loadJson(const nlohmann::json& j);

 private:
  PlayerRecord* find(const std::string& code);
  PlayerRecord& registerDevice(const std::string& uuid);
  std::string newCode();
  void changed();

  std::map<std::string, PlayerRecord> byUuid_;
  std::optional<int> autoPairAfterSec_;
  std::string nextCode_;
  std::string lastCode_;
  int nextId_ = 1001;
};

}  // namespace lvsim
