#include "services/linux_remote_view.hpp"

#include "core/json.hpp"

namespace lv {

Future<void> LinuxRemoteView::start(const std::string& playerCode) {
  int64_t now = Clock::instance().monotonicMicros();
  if (playerCode_ == playerCode && lastStartMicros_ && now - *lastStartMicros_ < 30'000'000) return readyFuture();
  playerCode_ = playerCode;
  lastStartMicros_ = now;
  return readyFuture();
}

void LinuxRemoteView::close() {
  playerCode_.clear();
  lastStartMicros_.reset();
}

void LinuxRemoteView::receive(const std::string& topic, const std::string& text, bool retained) {
  if (playerCode_.empty() || topic != playerCode_ + "/remote/v2/command") return;
  if (text.size() > 20000 || retained) return;
  if (!isEnabled || !isEnabled()) return;
  if (!parseJson(text)) return;
  ++forwarded_;
}

namespace {
Future<OtaReply> unavailable() { return readyFuture(OtaReply{std::nullopt, std::string("adapter_unavailable")}); }
}  // namespace

Future<OtaReply> LinuxRemoteView::signOta(const std::string&) { return unavailable(); }
Future<OtaReply> LinuxRemoteView::verifyOta(const json&) { return unavailable(); }
Future<OtaReply> LinuxRemoteView::verifyNetwork(const json&) { return unavailable(); }

}  // namespace lv
