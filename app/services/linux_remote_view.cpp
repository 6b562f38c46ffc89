#include "services/linux_remote_view.hpp"

#include <glib.h>

#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "utils/outside_json.hpp"

namespace lv {

namespace {
constexpr int64_t kStartSpacingMicros = 30'000'000;
constexpr Millis kHeartbeat{2000};
constexpr Millis kReplyTimeout{5000};
constexpr size_t kMaxLine = 3'145'728;
// Commands are counted the way the CMS counts its texts: in UTF-16 code units, not bytes.
constexpr size_t kMaxCommandUnits = 20'000;

ordered_json signedCommand(const json& command) {
  ordered_json out = ordered_json::object();
  out["data"] = command.is_object() && command.contains("data") ? command["data"] : json();
  out["signature"] = command.is_object() && command.contains("signature") ? command["signature"] : json();
  return out;
}
}  // namespace

std::optional<std::string> resolveRemoteViewAgent() { return findPackageFile("kiosk/remote_view_agent.py"); }

LinuxRemoteView::~LinuxRemoteView() { close(); }

Task<void> LinuxRemoteView::_log(std::string message, std::string level) {
  if (!onLog) co_return;
  try {
    co_await onLog(message, level);
  } catch (...) {
  }
}

Future<void> LinuxRemoteView::start(const std::string& playerCode) { return launch(_start(playerCode)); }

Task<void> LinuxRemoteView::_start(std::string code) {
  if (adapter_ && code == playerCode_) {
    announce();
    co_return;
  }
  int64_t now = Clock::instance().monotonicMicros();
  if (lastStartMicros_ && now - *lastStartMicros_ < kStartSpacingMicros) co_return;
  close();
  lastStartMicros_ = now;
  std::optional<std::string> script = resolveRemoteViewAgent();
  if (!script) {
    co_await _log("Secure remote-view adapter missing from running bundle", "warning");
    co_return;
  }
  // The code is the adapter's argument: one that begins with "-" would read as an option.
  if (code.empty() || code[0] == '-') {
    co_await _log("Secure remote-view adapter unavailable", "warning");
    co_return;
  }
  playerCode_ = code;
  std::string error;
  std::vector<std::string> argv{"python3", *script, code};
  adapter_ = ChildProcess::start(argv, true, error, true);
  if (!adapter_) {
    co_await _log("Secure remote-view adapter unavailable", "warning");
    co_return;
  }
  ChildProcess* process = adapter_.get();
  process->onLine([this, process](const std::string& line) { _handleLine(process, line); });
  process->onExit([this, process](int) { _adapterExited(process); });
  heartbeat_ = Clock::instance().periodic(kHeartbeat, [this] { _enabled(); });
}

void LinuxRemoteView::_adapterExited(ChildProcess* which) {
  if (adapter_.get() != which) return;
  // The process object must outlive this callback of its own: release it later.
  g_idle_add(
      [](gpointer process) {
        delete static_cast<ChildProcess*>(process);
        return G_SOURCE_REMOVE;
      },
      adapter_.release());
  deviceKey_.reset();
  if (heartbeat_) heartbeat_->cancel();
  heartbeat_.reset();
  spawn(_log("Secure remote-view adapter stopped; reconnect will retry", "warning"), "LinuxRemoteView");
}

void LinuxRemoteView::close() {
  if (heartbeat_) heartbeat_->cancel();
  heartbeat_.reset();
  if (adapter_) adapter_->kill();
  adapter_.reset();
  deviceKey_.reset();
}

void LinuxRemoteView::_handleLine(ChildProcess* from, const std::string& line) {
  try {
    if (line.size() > kMaxLine || from != adapter_.get()) return;
    std::optional<json> decoded = parseJson(line);
    if (!decoded || !decoded->is_object()) return;
    const json& message = *decoded;
    if (message.contains("ota_signed") || message.contains("ota_verified") || message.contains("network_verified") ||
        message.contains("ota_rejected")) {
      handleOtaReply(message);
      return;
    }
    auto ready = message.find("ready");
    if (ready != message.end() && ready->is_boolean() && ready->get<bool>()) {
      auto key = message.find("device_key");
      if (key == message.end() || !key->is_string()) return;
      deviceKey_ = key->get<std::string>();
      _enabled();
      announce();
      return;
    }
    auto navigate = message.find("navigate");
    if (navigate != message.end() && navigate->is_string() && navigate->get<std::string>() == "back") {
      if (_isEnabled() && back) back();
      return;
    }
    auto payload = message.find("payload");
    if (payload == message.end() || !payload->is_object() || !_isEnabled() || !publish) return;
    std::string topic = message.value("topic", json()).is_string() ? message["topic"].get<std::string>() : "";
    if (topic == "frame")
      publish(playerCode_ + "/remote", encodeJson(*payload), false);
    else if (topic == "events")
      publish(playerCode_ + "/remote/v2/events", encodeJson(*payload), false);
  } catch (const std::exception&) {
    // A line that cannot be handled is dropped.
  }
}

void LinuxRemoteView::announce() {
  if (playerCode_.empty() || !deviceKey_ || !_isEnabled() || !publish) return;
  ordered_json hello = ordered_json::object();
  hello["action"] = "remote_hello";
  hello["sender"] = "linux";
  hello["protocol"] = 2;
  hello["device_key"] = *deviceKey_;
  publish(playerCode_ + "/remote/v2/hello", encodeJson(hello), true);
}

void LinuxRemoteView::_enabled() {
  ordered_json report = ordered_json::object();
  report["enabled"] = _isEnabled();
  _write(report);
}

void LinuxRemoteView::_write(const ordered_json& object) {
  if (!adapter_) return;
  try {
    adapter_->queueLine(encodeJson(object));
  } catch (const std::exception&) {
  }
}

void LinuxRemoteView::receive(const std::string& topic, const std::string& text, bool retained) {
  if (playerCode_.empty() || topic != playerCode_ + "/remote/v2/command") return;
  if (retained || utf16Length(text) > kMaxCommandUnits || !_isEnabled()) return;
  _enabled();
  std::optional<json> decoded = acceptOutsideJson(text, "LinuxRemoteView", "remote command");
  if (!decoded) return;
  ordered_json line = ordered_json::object();
  line["envelope"] = *decoded;
  line["retained"] = false;
  _write(line);
}

Future<OtaReply> LinuxRemoteView::_otaRequest(const std::string& replyKey, ordered_json request) {
  if (!adapter_ || !deviceKey_) return readyFuture(OtaReply::rejected("adapter_unavailable"));
  int64_t n = ++requestCounter_;
  auto pending = std::make_shared<Pending>();
  pending->replyKey = replyKey;
  pending_[n] = pending;
  request["id"] = n;
  _write(request);
  // Timers of requests that ended are dropped here, never inside their own callback.
  for (auto t = timeouts_.begin(); t != timeouts_.end();) t = t->second->active() ? std::next(t) : timeouts_.erase(t);
  timeouts_[n] = Clock::instance().oneShot(kReplyTimeout, [this, n] {
    auto it = pending_.find(n);
    if (it == pending_.end()) return;
    std::shared_ptr<Pending> expired = it->second;
    pending_.erase(it);
    expired->done.complete(OtaReply::rejected("adapter_timeout"));
  });
  return pending->done.future();
}

Future<OtaReply> LinuxRemoteView::signOta(const std::string& text) {
  ordered_json request = ordered_json::object();
  request["ota_sign"] = text;
  return _otaRequest("ota_signed", std::move(request));
}

Future<OtaReply> LinuxRemoteView::verifyOta(const json& command) {
  ordered_json request = ordered_json::object();
  request["ota_command"] = signedCommand(command);
  return _otaRequest("ota_verified", std::move(request));
}

Future<OtaReply> LinuxRemoteView::verifyNetwork(const json& command) {
  ordered_json request = ordered_json::object();
  request["network_command"] = signedCommand(command);
  return _otaRequest("network_verified", std::move(request));
}

void LinuxRemoteView::handleOtaReply(const json& reply) {
  auto id = reply.find("id");
  if (id == reply.end() || !id->is_number_integer()) return;
  auto it = pending_.find(id->get<int64_t>());
  if (it == pending_.end()) return;
  std::shared_ptr<Pending> pending = it->second;
  auto rejected = reply.find("ota_rejected");
  if (rejected != reply.end()) {
    pending_.erase(it);
    timeouts_.erase(id->get<int64_t>());
    pending->done.complete(OtaReply::rejected(rejected->is_null() ? "rejected" : textForm(*rejected)));
    return;
  }
  auto value = reply.find(pending->replyKey);
  if (value == reply.end() || !value->is_object()) return;
  pending_.erase(it);
  timeouts_.erase(id->get<int64_t>());
  pending->done.complete(OtaReply::accepted(*value));
}

}  // namespace lv
