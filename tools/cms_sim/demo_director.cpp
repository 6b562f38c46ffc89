#include "cms_sim/demo_director.hpp"

namespace lvsim {

namespace {
const std::string kStatusSuffix = "/player_status";
}

DemoDirector::DemoDirector(CmsStack& stack, std::string campaignFile, std::optional<int> autoPairAfterSec)
    : stack_(stack), campaignFile_(std::move(campaignFile)) {
  PairingService& pairing = stack_.cms().pairing();
  pairing.setAutoPairAfter(autoPairAfterSec);
  pairing.onPaired = [this](const PlayerRecord& r) { log("[cms] paired " + r.playerCode + " (device " + r.uuid + ")"); };
  stack_.cms().onRequest = [this](const RecordedRequest& r) {
    log("[http] " + r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
  };
  stack_.mqtt().onMessage = [this](const MqttMessage& m) { seen(m); };
}

void DemoDirector::log(const std::string& line) {
  if (onLog) onLog(line);
}

void DemoDirector::seen(const MqttMessage& m) {
  std::string what = m.action();
  if (what.empty()) what = m.payload.size() > 120 ? m.payload.substr(0, 120) + "..." : m.payload;
  log("[mqtt] " + m.topic + (m.retained ? " (retained)" : "") + ": " + what);

  if (m.topic.size() <= kStatusSuffix.size() ||
      m.topic.compare(m.topic.size() - kStatusSuffix.size(), kStatusSuffix.size(), kStatusSuffix) != 0)
    return;
  const std::string code = m.topic.substr(0, m.topic.size() - kStatusSuffix.size());
  const PlayerRecord* player = stack_.cms().pairing().byCode(code);
  if (campaignFile_.empty() || published_.count(code) || !player || !player->paired || !stack_.mqtt().isOnline(code))
    return;
  try {
    const std::string syncId = stack_.mqtt().publishCampaign(code, stack_.loadCampaign(campaignFile_));
    published_.insert(code);
    log("[cms] published " + campaignFile_ + " to " + code + " (sync_id " + syncId + ")");
  } catch (const std::exception& e) {
    log("[cms] cannot publish " + campaignFile_ + ": " + e.what());
  }
}

}  // namespace lvsim
