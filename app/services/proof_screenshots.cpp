#include "services/proof_screenshots.hpp"

#include "core/paths.hpp"

namespace lv {

ProofScreenshots& ProofScreenshots::instance() {
  static ProofScreenshots p;
  return p;
}

Future<void> ProofScreenshots::start(const std::string& playerCode, CallbackScreenCapture capture) {
  capture_.emplace(std::move(capture));
  // Started for this code already: the schedule runs on as it is.
  if (started_ && playerCode_ == playerCode) return readyFuture();
  started_ = true;
  playerCode_ = playerCode;
  ++starts_;
  return readyFuture();
}

Future<void> ProofScreenshots::takeNow(const json&) { return readyFuture(); }

Future<void> ProofScreenshots::applySchedule(const json& data) {
  const std::string file = joinPath(Paths::get().stateDir, "proof-screenshot-schedule.json");
  json d = data.is_object() ? data : json::object();
  auto it = d.find("schedule");
  bool none = it == d.end() || it->is_null() || (it->is_object() && it->empty());
  if (none) {
    removeFile(file);
  } else {
    writeFileAtomic(file, it->dump(), false);
  }
  return readyFuture();
}

}  // namespace lv
