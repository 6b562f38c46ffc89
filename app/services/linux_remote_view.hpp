// Bridge to the secure remote-view adapter, a program of the installed package run with
// python3: keeps it running for the player code, relays its JSON lines to and from MQTT, and
// asks it to sign job reports and verify signed job commands.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/task.hpp"
#include "platform/process_runner.hpp"

namespace lv {

// The adapter's answer to a request: exactly one of payload and rejection is set.
struct OtaReply {
  std::optional<json> payload;
  std::optional<std::string> rejection;
  static OtaReply accepted(json payload) { return OtaReply{std::move(payload), std::nullopt}; }
  static OtaReply rejected(std::string why) { return OtaReply{std::nullopt, std::move(why)}; }
};

// "kiosk/remote_view_agent.py" beside the running program, else in the package's library
// folder; none when neither exists.
std::optional<std::string> resolveRemoteViewAgent();

class LinuxRemoteView {
 public:
  virtual ~LinuxRemoteView();

  // Starts the adapter for the code (attempts at least 30 s apart), or re-announces it when it
  // already runs for that code.
  Future<void> start(const std::string& playerCode);
  // Remote commands from "<code>/remote/v2/command"; forwarded only while enabled.
  void receive(const std::string& topic, const std::string& text, bool retained);
  // Virtual so that tests of the job commands can stand in for the adapter.
  virtual Future<OtaReply> signOta(const std::string& text);
  // command: the decoded message with "data" and "signature".
  virtual Future<OtaReply> verifyOta(const json& command);
  virtual Future<OtaReply> verifyNetwork(const json& command);
  // Stops the adapter; pending requests run into their time-out.
  void close();

  // Hooks installed by device management.
  std::function<bool()> isEnabled;
  std::function<void(const std::string& topic, const std::string& text, bool retained)> publish;
  std::function<Future<void>(const std::string& message, const std::string& level)> onLog;
  std::function<bool()> back;

  const std::string& playerCode() const { return playerCode_; }
  const std::optional<std::string>& deviceKey() const { return deviceKey_; }
  bool adapterRunning() const { return adapter_ != nullptr; }

  void announce();
  void handleOtaReply(const json& reply);
  void _handleLine(ChildProcess* from, const std::string& line);

 private:
  struct Pending {
    std::string replyKey;
    Completer<OtaReply> done;
  };
  bool _isEnabled() const { return isEnabled && isEnabled(); }
  void _enabled();
  void _write(const ordered_json& object);
  Future<OtaReply> _otaRequest(const std::string& replyKey, ordered_json request);
  Task<void> _start(std::string code);
  Task<void> _log(std::string message, std::string level);
  void _adapterExited(ChildProcess* which);

  std::unique_ptr<ChildProcess> adapter_;
  TimerPtr heartbeat_;
  std::string playerCode_;
  std::optional<std::string> deviceKey_;
  std::optional<int64_t> lastStartMicros_;
  std::map<int64_t, std::shared_ptr<Pending>> pending_;
  std::map<int64_t, TimerPtr> timeouts_;
  int64_t requestCounter_ = 0;
};

}  // namespace lv
