#include "services/proof_screenshots.hpp"

#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "platform/image_compression.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {
constexpr size_t kMaxImageBytes = 2'097'152;
constexpr int kMaxSide = 1280;
constexpr int kQualities[] = {85, 70, 55, 40, 25};

// In place: a message may carry tens of MiB beside the few fields read here.
const json& objectOrEmpty(const json& data) {
  static const json empty = json::object();
  return data.is_object() ? data : empty;
}

}  // namespace

ProofScreenshots& ProofScreenshots::instance() {
  static ProofScreenshots service;
  return service;
}

std::string ProofScreenshots::scheduleFile() const { return joinPath(stateDir_, "proof-screenshot-schedule.json"); }

Future<void> ProofScreenshots::start(const std::string& playerCode, CallbackScreenCapture capture) {
  ++starts_;
  apiBaseUrl_ = apiBaseUrl();
  playerCode_ = playerCode;
  capture_ = std::make_shared<CallbackScreenCapture>(std::move(capture));
  stateDir_ = Paths::get().stateDir;
  try {
    if (fileExists(scheduleFile())) {
      auto stored = parseJson(readFileText(scheduleFile()).value_or(""));
      if (stored && stored->is_object()) _run(ScreenshotSchedule::fromJson(*stored));
    }
  } catch (const std::exception&) {
    // An unreadable schedule file is as good as none.
  }
  return readyFuture();
}

Future<void> ProofScreenshots::applySchedule(const json& data) {
  std::optional<ScreenshotSchedule> schedule = ScreenshotSchedule::fromMessage(objectOrEmpty(data));
  if (stateDir_.empty()) stateDir_ = Paths::get().stateDir;
  if (!schedule) {
    if (scheduleTimer_) scheduleTimer_->cancel();
    scheduleTimer_.reset();
    if (fileExists(scheduleFile())) removeFile(scheduleFile());
    return readyFuture();
  }
  // Written like every other state file ("<file>.tmp", flushed, renamed), so a crash in the
  // middle never leaves a half-written schedule behind. A failed write is ignored: the schedule
  // still runs until the next restart.
  makeDirs(stateDir_);
  (void)writeFileAtomic(scheduleFile(), encodeJson(schedule->toJson()));
  _run(*schedule);
  return readyFuture();
}

void ProofScreenshots::_run(const ScreenshotSchedule& schedule) {
  if (scheduleTimer_) scheduleTimer_->cancel();
  scheduleTimer_.reset();
  if (schedule.isOver(Clock::instance().now())) return;
  Millis interval(int64_t(schedule.intervalMinutes) * 60'000);
  scheduleTimer_ = Clock::instance().periodic(interval, [this, schedule] {
    if (schedule.isOver(Clock::instance().now())) {
      if (scheduleTimer_) scheduleTimer_->cancel();
      return;
    }
    spawn(_shoot("interval", std::nullopt, schedule.campaignId), "ProofScreenshots::_shoot");
  });
}

Future<void> ProofScreenshots::takeNow(const json& data) {
  const json& fields = objectOrEmpty(data);
  return launch(_shoot("requested", memberTextIfAny(fields, "request_id"), memberTextIfAny(fields, "campaign_id")));
}

Task<void> ProofScreenshots::_shoot(std::string reason, std::optional<std::string> requestId,
                                    std::optional<std::string> campaignId) {
  if (!capture_ || playerCode_.empty() || apiBaseUrl_.empty()) co_return;
  std::shared_ptr<ScreenCapture> capture = capture_;
  std::optional<std::string> bytes;
  try {
    bytes = co_await capture->capture();
  } catch (const std::exception&) {
    co_return;
  }
  if (!bytes || bytes->empty()) co_return;
  std::optional<std::string> image = shrink(*bytes);
  if (!image) co_return;
  co_await _upload(std::move(*image), std::move(reason), std::move(requestId), std::move(campaignId));
}

std::optional<std::string> ProofScreenshots::shrink(const std::string& bytes) {
  std::optional<DecodedImage> decoded = DecodedImage::decode(bytes);
  if (!decoded) return bytes.size() <= kMaxImageBytes ? std::optional<std::string>(bytes) : std::nullopt;
  JpegOptions options;
  if (std::max(decoded->width(), decoded->height()) > kMaxSide) {
    options.maxWidth = kMaxSide;
    options.maxHeight = kMaxSide;
  }
  for (int quality : kQualities) {
    options.quality = quality;
    std::optional<CompressedImage> jpeg = decoded->toJpeg(options);
    if (!jpeg) return std::nullopt;
    if (jpeg->jpeg.size() <= kMaxImageBytes) return std::move(jpeg->jpeg);
  }
  return std::nullopt;
}

}  // namespace lv
