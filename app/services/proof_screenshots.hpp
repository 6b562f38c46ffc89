// Proof screenshots: scheduled and on-demand screen captures, shrunk to a JPEG of at most
// 2 MiB and uploaded to the CMS signed with the proof-of-play key. The schedule survives
// restarts in "proof-screenshot-schedule.json" of the state folder.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/task.hpp"

namespace lv {

// Gives the bytes of a screenshot (JPEG or PNG), or none.
class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  virtual Task<std::optional<std::string>> capture() = 0;
};

// Screen-capture adapter around a function.
class CallbackScreenCapture : public ScreenCapture {
 public:
  using Capture = std::function<Task<std::optional<std::string>>()>;
  explicit CallbackScreenCapture(Capture c) : capture_(std::move(c)) {}
  Task<std::optional<std::string>> capture() override { return capture_(); }

 private:
  Capture capture_;
};

struct ScreenshotSchedule {
  int intervalMinutes = 5;
  std::optional<WallTime> end;
  std::optional<std::string> campaignId;

  bool isOver(WallTime now) const { return end && now >= *end; }
  // The stored form; an unreadable interval reads as 5 minutes.
  static ScreenshotSchedule fromJson(const json& stored);
  // A "proof_screenshot_schedule" message's data; none (no schedule) for an interval below 1.
  static std::optional<ScreenshotSchedule> fromMessage(const json& data);
  // {"interval_minutes", "until" (UTC, "Z") or null, "campaign_id" or null}
  ordered_json toJson() const;
};

class ProofScreenshots {
 public:
  static ProofScreenshots& instance();
  ProofScreenshots() = default;
  ProofScreenshots(const ProofScreenshots&) = delete;
  ProofScreenshots& operator=(const ProofScreenshots&) = delete;

  // Takes the code and the capture and resumes a saved schedule (on every MQTT connection).
  Future<void> start(const std::string& playerCode, CallbackScreenCapture capture);
  // "proof_screenshot_schedule": replaces the schedule, or cancels it and deletes its file.
  Future<void> applySchedule(const json& data);
  // "capture_proof_screenshot": one shot now; done once uploaded or given up.
  Future<void> takeNow(const json& data);

  // JPEG bytes of at most 2 MiB, the longer side at most 1,280 pixels; none when the image
  // cannot be brought under 2 MiB. Bytes that do not decode pass unchanged when small enough.
  static std::optional<std::string> shrink(const std::string& bytes);

  // The upload's signing key (64 hex digits) or none, and the word that the CMS refused it.
  // By default the proof-of-play key stored for this player, read afresh for every attempt.
  std::function<Task<std::optional<std::string>>()> signingKey;
  std::function<void()> keyRejected;

  const std::string& playerCode() const { return playerCode_; }
  int startCount() const { return starts_; }
  bool scheduleRunning() const { return scheduleTimer_ && scheduleTimer_->active(); }

  void _run(const ScreenshotSchedule& schedule);
  Task<void> _shoot(std::string reason, std::optional<std::string> requestId, std::optional<std::string> campaignId);
  Task<void> _upload(std::string image, std::string reason, std::optional<std::string> requestId,
                     std::optional<std::string> campaignId);

 private:
  std::string scheduleFile() const;
  Task<std::optional<std::string>> _signingKey();

  std::shared_ptr<ScreenCapture> capture_;
  std::string apiBaseUrl_;
  std::string playerCode_;
  TimerPtr scheduleTimer_;
  std::string stateDir_;
  int starts_ = 0;
};

// The proof-of-play key stored for the player ("pop/key.json" of the state folder) when it was
// issued for that code and is 64 hex digits; lower case.
std::optional<std::string> storedPopKey(const std::string& stateDir, const std::string& playerCode);
// HMAC-SHA256 under the hex key's bytes over "<ts>.<player code>.<body>", lower-case hex.
std::string signForCms(const std::string& hexKey, const std::string& ts, const std::string& playerCode,
                       const std::string& body);

}  // namespace lv
