// Bridge to the remote-view adapter process. Until the adapter is installed the bridge
// only keeps its player code, drops remote commands and answers every signing or
// verification request "adapter_unavailable".
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/task.hpp"

namespace lv {

// The adapter's answer to a sign or verify request: exactly one of the two is set.
struct OtaReply {
  std::optional<json> payload;
  std::optional<std::string> rejection;
};

class LinuxRemoteView {
 public:
  virtual ~LinuxRemoteView() = default;
  // Starts (at most once per 30 s) or re-announces the adapter for the player code.
  Future<void> start(const std::string& playerCode);
  void close();
  // Remote commands for "<code>/remote/v2/command"; forwarded only while enabled.
  void receive(const std::string& topic, const std::string& text, bool retained);

  // Signs a report text; the payload is the signed report object.
  virtual Future<OtaReply> signOta(const std::string& text);
  // Verify a signed command {"data", "signature"}; the payload is the verified command object.
  virtual Future<OtaReply> verifyOta(const json& command);
  virtual Future<OtaReply> verifyNetwork(const json& command);

  std::function<bool()> isEnabled;
  std::function<void(const std::string& topic, const std::string& text, bool retained)> publish;
  std::function<Future<void>(const std::string& message, const std::string& level)> onLog;
  std::function<bool()> back;
  const std::string& playerCode() const { return playerCode_; }
  int forwardedCount() const { return forwarded_; }

 private:
  std::string playerCode_;
  std::optional<int64_t> lastStartMicros_;
  int forwarded_ = 0;
};

}  // namespace lv
