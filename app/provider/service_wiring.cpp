#include "provider/service_wiring.hpp"

#include <string>

#include "models/compaign_ads.hpp"
#include "services/linux_asset_cache.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_pop.hpp"
#include "services/proof_screenshots.hpp"
#include "utils/ad_frequency.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "views/campaign_view/zone_environment.hpp"

namespace lv {

namespace {

using campaign_view::AdFlightCheck;
using campaign_view::ZoneEnvironment;

Task<bool> downloadAllowed(std::string destination) {
  co_return co_await LinuxConfiguration::instance().allowsDownload(false, destination);
}

Task<std::optional<std::string>> popSigningKey() { co_return co_await LinuxPop::instance()._ensureKey(); }

// The content model's advertising rules and the play counter, as every zone loop uses them.
void installAdvertisingRules(ZoneEnvironment& env) {
  env.adCreativeUrl = [](const MediaItem& item) { return MediaItemAdExtensions::adCreativeUrl(item); };
  env.adCreativeName = [](const MediaItem& item) { return MediaItemAdExtensions::adCreativeName(item); };
  env.adCreativeMediaType = [](const MediaItem& item) { return MediaItemAdExtensions::adCreativeMediaType(item); };
  env.adPlaybackMedia = [](const MediaItemPtr& item) { return MediaItemAdExtensions::playbackMedia(item); };
  env.evaluateAdSlotSchedule = [](const MediaItem& item) {
    AdSlotScheduleEvaluation evaluation = evaluateAdSlotSchedule(item);
    return AdFlightCheck{evaluation.shouldPlay, evaluation.reason};
  };
  env.describeAdSlotFlightSchedule = [](const MediaItem& item) { return describeAdSlotFlightSchedule(item); };
  env.adBlockReason = [](const std::string& slot, const std::vector<ordered_json>& rules, WallTime now) {
    return AdPlayCounter::instance().blockReasonFor(slot, rules, now);
  };
  env.adRecordStart = [](const std::string& slot, WallTime start) { AdPlayCounter::instance().recordStart(slot, start); };
}

}  // namespace

ServiceWiring::ServiceWiring(MqttViewModel& model) : model_(std::make_shared<MqttViewModel*>(&model)) {
  ZoneEnvironment& zones = ZoneEnvironment::installed();
  installAdvertisingRules(zones);
  // Zone loops built outside the campaign view (trigger content) test restrictions and send
  // advertising proof of play through the player model too.
  std::weak_ptr<MqttViewModel*> weak = model_;
  zones.checkRestrictions = [weak](const RestrictionList& restrictions) {
    auto m = weak.lock();
    return !m || (*m)->checkRestrictions(restrictions);
  };
  zones.playerCode = [weak] {
    auto m = weak.lock();
    return m ? (*m)->playerCode : std::string();
  };
  zones.reportAdProofOfPlay = [weak](const AdProofOfPlayRequest& request) {
    if (auto m = weak.lock()) spawn((*m)->reportAdProofOfPlay(request), "advertising proof of play");
  };

  LinuxAssetCache::setDownloadPolicy(downloadAllowed);

  ProofScreenshots& screenshots = ProofScreenshots::instance();
  screenshots.signingKey = popSigningKey;
  screenshots.keyRejected = [] { LinuxPop::instance().recheckKey(); };
}

ServiceWiring::~ServiceWiring() {
  ZoneEnvironment& zones = ZoneEnvironment::installed();
  zones.checkRestrictions = nullptr;
  zones.playerCode = [] { return std::string(); };
  zones.reportAdProofOfPlay = [](const AdProofOfPlayRequest&) {};
  ProofScreenshots& screenshots = ProofScreenshots::instance();
  screenshots.signingKey = nullptr;
  screenshots.keyRejected = nullptr;
  // The advertising rules and the download policy do not depend on the model and stay.
}

}  // namespace lv
