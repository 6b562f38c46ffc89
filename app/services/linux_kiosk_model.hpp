// Kiosk campaign records: versions, schedules, schedule sets, breaks and on-screen approvals,
// the messages of the "<code>/kiosk" topic, the runtime document check, the kiosk page URL and
// the page-state channel. Every reader is tolerant (a bad element is dropped, a bad record
// reads as none) and every writer produces exactly what its reader accepts.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace lv {

// One published version of one kiosk campaign.
struct KioskPayload {
  std::string campaignId;
  std::string name;
  std::string versionId;
  long long versionNo = 0;
  std::string publishedAt;
  std::string url;        // the runtime document
  std::string playerUrl;  // the page to show

  // "<name or campaign id> v<version>", the name of the version in log lines.
  std::string label() const;
  static std::optional<KioskPayload> fromJson(const json& value);
  ordered_json toJson() const;
  bool operator==(const KioskPayload&) const = default;
};

// When a campaign is due, in the wall-clock time of the schedule set's time zone.
struct KioskSchedule {
  std::optional<std::string> startDate;  // "YYYY-MM-DD", first day, inclusive
  std::optional<std::string> endDate;    // last day, inclusive
  std::optional<int> startTime;          // minutes after midnight
  std::optional<int> endTime;            // exclusive
  std::vector<int> days;                 // 0 = Sunday .. 6 = Saturday; empty: every day

  static KioskSchedule fromJson(const json& value);
  ordered_json toJson() const;
  bool operator==(const KioskSchedule&) const = default;

  // Whether the schedule is due at a wall time (see KioskClock).
  bool activeAt(WallTime wall) const;
  // An overnight window: both times set and the end before the start.
  bool overnight() const;
  // "always", or days, times and dates for people ("Mon–Fri 09:00–17:00 (1 Mar–…)").
  std::string describe() const;

  bool _dayAllowed(WallTime day) const;
  // Minutes of a day at which the schedule may open or close: 0, and start and end when set.
  std::vector<int> _edges() const;
  std::string _describeDays() const;
  static std::string _prettyDate(const std::string& dateKey);
};

// One scheduled campaign: a version, its schedule and where it was scheduled.
struct KioskScheduleEntry {
  KioskPayload payload;
  KioskSchedule schedule;
  std::string source = "player";  // "group" or "player"

  static std::optional<KioskScheduleEntry> fromJson(const json& value);
  ordered_json toJson() const;
  bool operator==(const KioskScheduleEntry&) const = default;
};

// A break during which signage replaces the kiosk page (absolute instants).
struct KioskInterrupt {
  std::string id;
  std::optional<std::string> name;
  WallTime startsAt;
  WallTime endsAt;  // at most 15 minutes after the start

  static constexpr int kMaxSeconds = 900;
  static std::optional<KioskInterrupt> fromJson(const json& value);
  ordered_json toJson() const;
  bool operator==(const KioskInterrupt&) const = default;
  bool activeAt(WallTime t) const { return startsAt <= t && t < endsAt; }
};

struct KioskApprovalReplace {
  std::string campaignId;
  std::string name;
  KioskSchedule schedule;

  static KioskApprovalReplace fromJson(const json& value);
  ordered_json toJson() const;
  bool operator==(const KioskApprovalReplace&) const = default;
};

// A request that a person at the screen approve or decline a campaign.
struct KioskApproval {
  std::string requestId;
  std::string campaignId;
  std::string name;
  std::string versionId;
  long long versionNo = 0;
  KioskSchedule schedule;
  std::vector<KioskApprovalReplace> replaces;
  std::optional<WallTime> expiresAt;  // none: never expires
  std::string url;
  std::string playerUrl;

  static std::optional<KioskApproval> fromJson(const json& value);
  ordered_json toJson() const;
  bool operator==(const KioskApproval&) const = default;
  // "Expires in 5 min" and the like, for the prompt; none without an expiry.
  std::optional<std::string> expiresIn(WallTime now) const;
  // Request and version ids that may name a file: ^[A-Za-z0-9_-]{1,80}$.
  static bool _safeId(const std::string& id);
};

// Everything the CMS says about kiosk campaigns on this screen.
struct KioskScheduleSet {
  std::optional<std::string> timeZone;  // a zone under /usr/share/zoneinfo/; none: local time
  std::vector<KioskScheduleEntry> campaigns;
  std::vector<KioskApproval> approvals;
  std::vector<KioskInterrupt> interrupts;

  static KioskScheduleSet fromJson(const json& value);
  ordered_json toJson() const;
  bool operator==(const KioskScheduleSet&) const = default;
  std::set<std::string> versionIds() const;
  // The first break of the list in force at t, or none.
  std::optional<KioskInterrupt> interruptAt(WallTime t) const;
};

// One message of the kiosk topic: the schedule set it puts in force.
struct KioskMessage {
  KioskScheduleSet set;
  bool clear() const { return set.campaigns.empty(); }
  static std::optional<KioskMessage> parse(const std::string& text);
};

enum class KioskPageState { none, loading, ready, session, idle, error };
std::string kioskPageStateName(KioskPageState s);
// "lqk:<state>" titles of the kiosk page; anything else is none.
KioskPageState kioskPageStateFromTitle(const std::string& title);

inline constexpr long long kKioskDocumentMaxBytes = 10'485'760;
// None when the runtime document suits the version, else a short reason.
std::optional<std::string> validateKioskDocument(const KioskPayload& payload, const std::string& text);
// The kiosk web application's page for a runtime document.
std::string kioskPageUrl(const std::string& runtimeUrl);

// Percent-encodings: a URI component keeps letters, digits and - _ . ! ~ * ' ( ); a query
// component keeps letters, digits and - . _ ~ and writes a blank as "+".
std::string encodeUriComponent(const std::string& text);
std::string encodeQueryComponent(const std::string& text);
// "scheme://host/path" of a URL for log lines, or "an invalid address".
std::string kioskPageWhere(const std::string& url);

}  // namespace lv
