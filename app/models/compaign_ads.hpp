// Advertising slots of the campaign model: recognising advertising items, filling their
// settings from the several places where the CMS puts the advertising fields, resolving the
// creative, the UTC flight window, the per-item schedule gate and the proof-of-play report.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "models/ad_proof_of_play_model.hpp"
#include "models/compaign_model.hpp"

namespace lv {

// The id ends "_creative" (any case): the playable creative derived from a slot.
bool isAdPlaybackCreativeId(const OptText& id);
// Not a playback creative, and the id contains "adslot" or "ad_slot" (any case).
bool idLooksLikeAdSlot(const OptText& id);
// Settings with a non-empty ad campaign id, ad zone id, slot timeline id or ad campaign item id.
bool hasAdProofMetadata(const Settings* settings);

// What the zone loop knows about one report besides the item.
struct AdProofOfPlayContext {
  std::string playerCode;
  std::string campaignId;
  std::string status;  // "completed" or "failed"
  long long zoneId = 0;
  std::optional<long long> completionPercent;  // none: 100 for "completed", else 0
  std::optional<std::string> errorMessage;
};

// Derived properties of a campaign media item that concern advertising.
struct MediaItemAdExtensions {
  static bool isAdPlaybackCreative(const MediaItem& item);
  static bool isAd(const MediaItem& item);
  // The creative's remote address: the settings' creative_url when it is remote, else the
  // media URL when that is remote, else the creative_url, else the media URL, else "".
  static std::string adRemoteCreativeUrl(const MediaItem& item);
  // Not none, not empty, and "http://" or "https://" in any case.
  static bool _isRemoteUrl(const OptText& url);
  // What plays: the downloaded copy (the media URL, when it names an existing local file),
  // else the remote address, else the media URL, else "".
  static std::string adCreativeUrl(const MediaItem& item);
  // The settings' creative_name (an empty one included), else the last path segment of the
  // creative's address without its query.
  static std::string adCreativeName(const MediaItem& item);
  // The settings' creative media type (else kind) when it is no advertising type; else by the
  // ending of the creative's address (query and fragment ignored): .mp4/.mov "video/mp4",
  // .webm "video/webm", .jpg/.jpeg/.png/.gif/.webp "image/jpeg"; else the item's media type
  // when it is no advertising type; else "image/jpeg".
  static std::string adCreativeMediaType(const MediaItem& item);
  // An item that is no advertising item comes back as it is (the same record); an advertising
  // item gives a new item of its creative (id "<id, or ad>_creative", which is no slot) with
  // the same settings, schedule, zones and canvas.
  static MediaItemPtr playbackMedia(const MediaItemPtr& item);
  // The advertising proof-of-play report of this item, played at now.
  static AdProofOfPlayRequest toProofOfPlayRequest(const MediaItem& item, const AdProofOfPlayContext& context);
};

bool mediaItemIsAdSlot(const MediaItem& item);

// ---------------------------------------------------------------- flight window
// The outcome of the flight-window check of an advertising slot. Reasons: "no_settings",
// "empty_slot_skip_playback", "no_creative", "outside_date_range", "outside_time_range",
// "no_flight_schedule", "in_schedule".
struct AdSlotScheduleEvaluation {
  bool hasCreative = false;
  std::optional<bool> inDateRange;  // none: the date range was not applied
  std::optional<bool> inTimeRange;  // none: the time range was not applied
  bool shouldPlay = false;
  std::string reason;
};

// The slot's creative and its UTC flight dates and times, at Clock::instance().now().
AdSlotScheduleEvaluation evaluateAdSlotSchedule(const MediaItem& item);
bool isAdSlotInFlightSchedule(const MediaItem& item);
// One line for the log: the times, the flight values and the evaluation.
std::string describeAdSlotFlightSchedule(const MediaItem& item);

using RestrictionCheck = std::function<bool(const RestrictionList&)>;
// Advertising slots by their flight window (restrictions not consulted); other items: true
// unless always_play is not true and a non-empty restriction list fails checkRestrictions.
bool shouldPlayMediaForSchedule(const MediaItem& item, const RestrictionCheck& checkRestrictions);

// A calendar date in UTC, as days since 1970-01-01 (far dates such as 9999-12-31 included).
struct UtcDate {
  long long days = 0;
  auto operator<=>(const UtcDate&) const = default;
  static UtcDate of(WallTime t);
  // Year, month and day; months and days out of range roll over as calendar arithmetic does.
  static UtcDate fromCivil(long long year, long long month, long long day);
  WallTime midnight() const;
};

// The UTC date the text names ("2026-12-01", or an ISO-8601 date-time, local without a zone,
// reduced to its UTC date); none when blank or unreadable.
std::optional<UtcDate> _parseScheduleDateOnly(const OptText& text);
// "HH:MM[:SS]" on the given UTC date (out-of-range values roll over); none when unreadable.
std::optional<WallTime> _parseScheduleTimeOnDate(const OptText& text, UtcDate date);
std::optional<WallTime> _parseScheduleTimeUtcToday(const OptText& text);
// Both bounds inclusive; when end is before start the window runs across midnight.
bool _isTimeInAdFlightWindow(WallTime now, WallTime start, WallTime end);

}  // namespace lv
