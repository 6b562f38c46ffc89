// Proof screenshots: scheduled and on-demand screen captures uploaded to the CMS.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/task.hpp"

namespace lv {

// Screen-capture adapter around a function that returns JPEG bytes or none.
class CallbackScreenCapture {
 public:
  using Capture = std::function<Task<std::optional<std::string>>()>;
  explicit CallbackScreenCapture(Capture c) : capture_(std::move(c)) {}
  Task<std::optional<std::string>> capture() { return capture_(); }

 private:
  Capture capture_;
};

class ProofScreenshots {
 public:
  static ProofScreenshots& instance();
  // Takes the capture; a second start with the same code does not resume the schedule again.
  Future<void> start(const std::string& playerCode, CallbackScreenCapture capture);
  Future<void> takeNow(const json& data);
  Future<void> applySchedule(const json& data);
  const std::string& playerCode() const { return playerCode_; }
  int startCount() const { return starts_; }

 private:
  bool started_ = false;
  int starts_ = 0;
  std::string playerCode_;
  std::optional<CallbackScreenCapture> capture_;
};

}  // namespace lv
