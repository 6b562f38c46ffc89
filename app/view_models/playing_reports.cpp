#include "view_models/playing_reports.hpp"

#include "core/json_text.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"

namespace lv {

namespace {
std::string wireText(const ordered_json& record) {
  return encodeJson(record);
}
}  // namespace

void PlayingReports::announcePlaying(const std::optional<std::string>& name, const std::optional<std::string>& id) {
  const std::string n = trim(name.value_or(std::string()));
  const std::string i = trim(id.value_or(std::string()));
  std::string text = "Playing campaign: " + n + (i.empty() ? "" : " (" + i + ")");
  if (c_.lastPlayingAnnouncement == text) return;
  c_.lastPlayingAnnouncement = text;
  publishPlaying(text);
}

void PlayingReports::publishPlaying(const std::string& text) {
  if (c_.playerCode.empty()) return;
  ordered_json record = ordered_json::object();
  record["action"] = "player_logs";
  record["log"] = text;
  record["name"] = "";
  record["type"] = "info";
  record["date_time"] = isoLocal(Clock::instance().now());
  if (c_.publishUnbatched) c_.publishUnbatched(c_.playerCode, wireText(record));
}

void PlayingReports::reannouncePlaying() {
  if (c_.lastPlayingAnnouncement) publishPlaying(*c_.lastPlayingAnnouncement);
}

void PlayingReports::publishNowPlaying(const ordered_json& record, bool remember) {
  if (remember) c_.lastNowPlaying = record;
  if (c_.playerCode.empty()) return;
  if (c_.connected && c_.connected() && c_.publish) c_.publish(c_.playerCode, wireText(record));
}

void PlayingReports::publishWarning(const std::string& text) {
  if (c_.playerCode.empty()) return;
  ordered_json record = ordered_json::object();
  record["action"] = "player_logs";
  record["log"] = text;
  record["type"] = "warning";
  record["date_time"] = isoLocal(Clock::instance().now());
  if (c_.publish) c_.publish(c_.playerCode, wireText(record));
}

}  // namespace lv
