// What a zone media loop calls outside itself: the player model's tests, the advertising rules
// and counter, the interactivity boundary and the play reports. Every hook is a plain function
// value so that the services behind them can be installed later and replaced in tests; the
// defaults let everything play and report nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "models/ad_proof_of_play_model.hpp"
#include "models/compaign_model.hpp"
#include "services/linux_pop_queue.hpp"

namespace lv::campaign_view {

struct VideoPlaylistWidget;

// The flight-window evaluation of an advertising slot.
struct AdFlightCheck {
  bool allowed = true;
  std::string reason = "in_schedule";
};

struct ZoneEnvironment {
  // ---- the player model. An unset checkRestrictions means the model is not known yet: the
  // 8-second checks then do nothing and item restrictions count as passed.
  std::function<bool(const RestrictionList&)> checkRestrictions;
  std::function<bool(const std::string& campaignId)> isOnDemandNow;  // unset: never on demand

  // ---- advertising items (accessors of the content model and the frequency counter)
  std::function<std::string(const MediaItem&)> adCreativeUrl = defaultAdCreativeUrl;
  std::function<std::string(const MediaItem&)> adCreativeName = defaultAdCreativeName;
  std::function<std::string(const MediaItem&)> adCreativeMediaType = defaultAdCreativeMediaType;
  std::function<MediaItemPtr(const MediaItemPtr&)> adPlaybackMedia = defaultAdPlaybackMedia;
  std::function<AdFlightCheck(const MediaItem&)> evaluateAdSlotSchedule = [](const MediaItem&) {
    return AdFlightCheck{};
  };
  std::function<std::string(const MediaItem&)> describeAdSlotFlightSchedule = [](const MediaItem&) {
    return std::string("unknown");
  };
  // A reason ("no_plays_allowed", "hourly_cap", "spacing") when the slot may not play now.
  std::function<std::optional<std::string>(const std::string& slotTimelineId,
                                           const std::vector<ordered_json>& rules, WallTime now)>
      adBlockReason = [](const std::string&, const std::vector<ordered_json>&, WallTime) {
        return std::optional<std::string>();
      };
  std::function<void(const std::string& slotTimelineId, WallTime start)> adRecordStart =
      [](const std::string&, WallTime) {};

  // ---- interactivity: the end of a signage item (a trigger waiting for it may start now)
  std::function<void()> interactivityBoundary = [] {};

  // ---- play reports
  // Proof of play of every finished item (default: the process-wide proof-of-play queue).
  std::function<void(const PopPlay&)> recordPlay = defaultRecordPlay;
  // A kiosk campaign owns the screen: signage plays are not reported (default: the kiosk service).
  std::function<bool()> kioskShowing = defaultKioskShowing;
  // The player model's code and its advertising proof of play (the model installs both).
  std::function<std::string()> playerCode = [] { return std::string(); };
  std::function<void(const AdProofOfPlayRequest&)> reportAdProofOfPlay = [](const AdProofOfPlayRequest&) {};

  // The process-wide hooks: services install theirs here at start-up; each campaign view copies
  // them and adds the player model's.
  static ZoneEnvironment& installed();

  static void defaultRecordPlay(const PopPlay& play);
  static bool defaultKioskShowing();
  // Defaults of the advertising accessors: the settings' creative fields, else the item's own.
  static std::string defaultAdCreativeUrl(const MediaItem& item);
  static std::string defaultAdCreativeName(const MediaItem& item);
  static std::string defaultAdCreativeMediaType(const MediaItem& item);
  // A plain copy of the item with id "<id, or ad>_creative", the creative URL and media type.
  static MediaItemPtr defaultAdPlaybackMedia(const MediaItemPtr& item);
};

}  // namespace lv::campaign_view
