#include "services/linux_setup_hotspot.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "core/crypto.hpp"
#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/renewable_instance.hpp"
#include "core/text.hpp"
#include "platform/http_client.hpp"
#include "services/linux_setup_hotspot_server.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {

// Letters and digits that cannot be mistaken for one another when read off a screen.
constexpr const char* kPasswordAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";

RenewableInstance<LinuxSetupHotspot>& hotspotSlot() {
  static RenewableInstance<LinuxSetupHotspot> instance;
  return instance;
}

Task<LinuxNetwork::HelperResult> runHotspotHelper(std::string request) {
  co_return co_await LinuxNetwork::pkexecHelper(std::move(request), LinuxSetupHotspot::kHelperLimit);
}

// Backslash before every character that has a meaning in the Wi-Fi join text.
std::string joinEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == ';' || c == ',' || c == ':' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Upper-cased letters and digits of a text.
std::string alphanumerics(const std::string& text) {
  std::string out;
  for (char c : toUpper(text))
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  return out;
}

// The text with every occurrence of the secret blotted out (for texts that go to the log).
std::string withoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

std::string jobId() { return "hotspot-" + std::to_string(nowMillis()); }

}  // namespace

// ---------------------------------------------------------------- the access point's record

SetupHotspotInfo SetupHotspotInfo::fromJson(const json& map) {
  SetupHotspotInfo info;
  info.ssid = memberText(map, "ssid");
  info.password = memberText(map, "password");
  if (std::string address = memberText(map, "address"); !address.empty()) info.address = address;
  if (auto port = map.find("port"); port != map.end() && port->is_number_integer()) info.port = port->get<int>();
  if (auto expires = map.find("expires"); expires != map.end() && expires->is_number())
    info.expires = static_cast<int64_t>(expires->get<double>());
  if (auto networks = map.find("networks"); networks != map.end() && networks->is_array())
    for (const json& entry : *networks)
      if (entry.is_object()) info.networks.push_back({memberText(entry, "ssid"), memberText(entry, "security")});
  return info;
}

std::string SetupHotspotInfo::url() const { return "http://" + address + ":" + std::to_string(port) + "/"; }

std::string SetupHotspotInfo::joinCode() const {
  if (isOpen()) return "WIFI:T:nopass;S:" + joinEscape(ssid) + ";;";
  return "WIFI:T:WPA;S:" + joinEscape(ssid) + ";P:" + joinEscape(password) + ";;";
}

// ---------------------------------------------------------------- rules

bool LinuxSetupHotspot::validSsid(const std::string& ssid) {
  if (ssid.empty() || ssid.size() > 32) return false;
  for (unsigned char c : ssid)
    if (c < 32 || c == 127) return false;
  return true;
}

bool LinuxSetupHotspot::validPassword(const std::string& password) {
  if (password.empty()) return true;
  if (password.size() == 64)
    return std::all_of(password.begin(), password.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (password.size() < 8 || password.size() > 63) return false;
  return std::all_of(password.begin(), password.end(), [](unsigned char c) { return c >= 32 && c <= 126; });
}

std::string LinuxSetupHotspot::suffix(const std::string& playerCode, const json& status) {
  std::string code = alphanumerics(playerCode);
  if (code.size() >= 4) return code.substr(code.size() - 4);
  auto interfaces = status.find("interfaces");
  if (interfaces != status.end() && interfaces->is_array())
    for (const json& record : *interfaces) {
      if (!record.is_object() || memberText(record, "type") != "wifi") continue;
      std::string mac = alphanumerics(memberText(record, "mac"));
      if (mac.size() >= 4) return mac.substr(mac.size() - 4);
      break;
    }
  return "0000";
}

std::string LinuxSetupHotspot::newPassword() {
  const std::string alphabet = kPasswordAlphabet;
  const size_t n = alphabet.size();
  // Bytes at or above the largest multiple of n are drawn again, so every character is as likely.
  const size_t limit = 256 - 256 % n;
  std::string out;
  while (out.size() < kPasswordLength)
    for (unsigned char b : randomBytes(kPasswordLength * 2))
      if (b < limit && out.size() < kPasswordLength) out += alphabet[b % n];
  return out;
}

bool LinuxSetupHotspot::procDefaultRoute() {
  std::ifstream file(joinPath(Paths::get().procDir, "net/route"));
  if (!file) return false;
  std::string line;
  std::getline(file, line);  // the heading
  while (std::getline(file, line)) {
    std::vector<std::string> fields = splitWhitespace(line);
    if (fields.size() >= 8 && fields[1] == "00000000" && fields[7] == "00000000") return true;
  }
  return false;
}

Task<bool> LinuxSetupHotspot::probeApi() {
  HttpRequest request;
  request.method = "HEAD";
  request.url = brokerHttpsRoot();
  request.timeouts.connectMs = 10'000;
  request.timeouts.firstByteMs = 10'000;
  request.timeouts.betweenChunksMs = 10'000;
  HttpResponse response = co_await HttpClient::instance().send(std::move(request));
  co_return !response.failed() && response.status > 0;
}

// ---------------------------------------------------------------- the service

LinuxSetupHotspot& LinuxSetupHotspot::instance() { return hotspotSlot().get(); }

void LinuxSetupHotspot::resetForTests() { hotspotSlot().renew(); }

LinuxSetupHotspot::LinuxSetupHotspot()
    : helper(runHotspotHelper),
      routeProbe(procDefaultRoute),
      reachabilityProbe(probeApi),
      clock([] { return Clock::instance().now(); }) {}

LinuxSetupHotspot::~LinuxSetupHotspot() {
  *alive_ = false;
  checkTimer_.reset();
  server_.reset();
}

Task<void> LinuxSetupHotspot::log(std::string message, std::string level) {
  if (!onLog) co_return;
  co_await onLog(message, level);
}

// The helper's reply: the last line of its output that begins with "{" when it exited with 0,
// else a failure that carries its standard error.
Task<ordered_json> LinuxSetupHotspot::ask(ordered_json request) {
  LinuxNetwork::HelperResult result = co_await helper(encodeJson(request));
  if (result.exitCode == 0) co_return ordered_json::parse(encodeJson(LinuxNetwork::helperReply(result.stdoutText)));
  std::string detail = trim(result.stderrText);
  if (detail.empty()) detail = "The network helper did not answer";
  ordered_json failed = ordered_json::object();
  failed["phase"] = "failed";
  failed["detail"] = detail;
  co_return failed;
}

Future<void> LinuxSetupHotspot::tick(const std::string& playerCode, bool connected, bool paired) {
  return launch(runTick(playerCode, connected, paired));
}

// A live MQTT session is proof enough, whatever the route table says (it may not be readable);
// without one, a default route and a broker that answers the probe.
Task<bool> LinuxSetupHotspot::online(bool connected) {
  if (connected) co_return true;
  if (!routeProbe()) co_return false;
  const WallTime now = clock();
  if (!lastProbe_ || now - *lastProbe_ >= kProbeAge) {
    lastProbe_ = now;
    std::shared_ptr<bool> alive = alive_;
    bool reachable = co_await reachabilityProbe();
    if (!*alive) co_return false;
    reachable_ = reachable;
  }
  co_return reachable_;
}

Task<void> LinuxSetupHotspot::runTick(std::string playerCode, bool connected, bool paired) {
  lastConnected_ = connected;
  if (ticking_ || hotspot) co_return;
  ticking_ = true;
  std::shared_ptr<bool> alive = alive_;
  std::string error;
  try {
    bool up = co_await online(connected);
    if (!*alive) co_return;
    if (up) {
      offlineSince_.reset();
    } else {
      const WallTime now = clock();
      if (!offlineSince_) offlineSince_ = now;
      if (now - *offlineSince_ >= kOfflineBeforeStart && !LinuxNetwork::instance().busy) {
        ordered_json status = co_await LinuxNetwork::instance().status(true);
        if (!*alive) co_return;
        const bool usable = status.value("supported", ordered_json(false)) == true &&
                            status.value("wifi_hardware", ordered_json(false)) == true;
        const ordered_json saved = status.value("saved", ordered_json::array());
        const bool knowsANetwork = saved.is_array() && !saved.empty();
        if (usable && !(paired && knowsANetwork)) co_await start(suffix(playerCode, json::parse(encodeJson(status))));
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!*alive) co_return;
  ticking_ = false;
  if (!error.empty()) co_await log("Setup hotspot: " + error, "warning");
}

Task<void> LinuxSetupHotspot::start(std::string suffixText) {
  std::shared_ptr<bool> alive = alive_;
  const std::string password = newPassword();
  ordered_json request = ordered_json::object();
  request["job"] = jobId();
  request["op"] = "hotspot_start";
  request["suffix"] = suffixText;
  request["password"] = password;
  ordered_json reply = co_await ask(std::move(request));
  if (!*alive) co_return;

  const bool applied = reply.value("phase", ordered_json()) == "applied" && reply.contains("hotspot") &&
                       reply["hotspot"].is_object();
  if (!applied) {
    offlineSince_ = clock();
    co_await log("Setup hotspot not started: " + withoutSecret(memberText(json::parse(encodeJson(reply)), "detail"), password),
                 "warning");
    co_return;
  }
  const json reported = json::parse(encodeJson(reply["hotspot"]));
  SetupHotspotInfo info = SetupHotspotInfo::fromJson(reported);
  // The network helper chooses the access point's password; the one sent is a suggestion it
  // may take, and a helper that took it need not say it again. An empty password it names is
  // an open network.
  if (auto named = reported.find("password"); named == reported.end() || named->is_null()) info.password = password;
  std::string failure;
  try {
    server_ = std::make_unique<Server>(*this, info.address, info.port);
    listeningPort_ = server_->port();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    server_.reset();
    ordered_json stopRequest = ordered_json::object();
    stopRequest["job"] = jobId();
    stopRequest["op"] = "hotspot_stop";
    co_await ask(std::move(stopRequest));
    if (!*alive) co_return;
    offlineSince_ = clock();
    co_await log("Setup hotspot stopped: setup page unavailable (" + failure + ")", "error");
    co_return;
  }

  hotspot = info;
  phase = "waiting";
  detail.clear();
  attempts = 0;
  requestLog_.clear();
  attemptLog_.clear();
  openedAt_ = clock();
  checkTimer_ = Clock::instance().periodic(kCheckPeriod, [this] { checkSoon(); });
  // The screen must follow the access point even when the log cannot be written.
  std::exception_ptr logFailure;
  try {
    co_await log("Setup hotspot " + info.ssid + " started (no network)", "info");
  } catch (...) {
    logFailure = std::current_exception();
  }
  if (!*alive) co_return;
  notifyListeners();
  if (logFailure) std::rethrow_exception(logFailure);
}

Task<void> LinuxSetupHotspot::stop(std::string reason) {
  if (!hotspot) co_return;
  const std::string ssid = hotspot->ssid;
  std::shared_ptr<bool> alive = alive_;
  close();
  ordered_json request = ordered_json::object();
  request["job"] = jobId();
  request["op"] = "hotspot_stop";
  co_await ask(std::move(request));
  if (!*alive) co_return;
  co_await log("Setup hotspot " + ssid + " stopped: " + reason, "info");
}

void LinuxSetupHotspot::close() {
  checkTimer_.reset();
  server_.reset();
  listeningPort_ = 0;
  hotspot.reset();
  openedAt_.reset();
  offlineSince_ = clock();
  notifyListeners();
}

void LinuxSetupHotspot::checkSoon() {
  if (checking_) return;
  spawn(check(), "LinuxSetupHotspot::check");
}

Task<void> LinuxSetupHotspot::check() {
  if (!hotspot || phase == "connecting") co_return;
  checking_ = true;
  std::shared_ptr<bool> alive = alive_;
  const WallTime now = clock();
  std::optional<std::string> reason;
  // Back online when MQTT is connected again, or when a default route leads to a broker that
  // answers: a default route alone (a cable to a dead upstream) would close the access point
  // that is still needed.
  if (openedAt_ && now - *openedAt_ >= kMinimumOpen && (lastConnected_ || routeProbe())) {
    bool reachable = lastConnected_;
    if (!reachable) {
      if (!lastProbe_ || now - *lastProbe_ >= kProbeAge) {
        lastProbe_ = now;
        bool answer = co_await reachabilityProbe();
        if (!*alive) co_return;
        reachable_ = answer;
      }
      reachable = reachable_;
    }
    if (reachable) reason = "a network connected";
  }
  if (!reason && hotspot && std::chrono::duration_cast<std::chrono::seconds>(clock().time_since_epoch()).count() >=
                                 hotspot->expires)
    reason = "15 minutes passed";
  checking_ = false;
  if (reason && hotspot && phase != "connecting") co_await stop(*reason);
}

// ---------------------------------------------------------------- connecting

Task<void> LinuxSetupHotspot::connect(std::string ssid, std::string password, bool hidden) {
  std::shared_ptr<bool> alive = alive_;
  phase = "connecting";
  detail = "Connecting to \"" + ssid + "\"\u2026";
  notifyListeners();
  co_await sleepFor(kConnectDelay);
  if (!*alive) co_return;

  const std::string id = "setup-" + std::to_string(nowMillis());
  json request = json::object();
  request["job"] = id;
  request["op"] = "wifi_add";
  request["ssid"] = ssid;
  request["password"] = password;
  request["hidden"] = hidden;
  request["connect"] = true;
  auto& network = LinuxNetwork::instance();
  std::string failure;
  try {
    co_await network.run(std::move(request), "the setup hotspot");
  } catch (const std::exception& e) {
    // The page must not stay "connecting" for ever: the next try needs a phase to start from.
    failure = e.what();
  }
  if (!*alive) co_return;

  std::string outcomePhase = "failed";
  std::string outcomeDetail = failure.empty() ? "Another network change is running" : failure;
  if (failure.empty() && network.job && network.job->value("job", ordered_json()) == id) {
    outcomePhase = memberText(json::parse(encodeJson(*network.job)), "phase");
    outcomeDetail = memberText(json::parse(encodeJson(*network.job)), "detail");
  }
  if (outcomePhase == "applied") {
    phase = "connected";
    detail = outcomeDetail.empty() ? "Connected" : outcomeDetail;
    // The Wi-Fi device has become a client of the venue's network: nothing to stop.
    close();
    co_return;
  }
  phase = "failed";
  detail = outcomeDetail.empty() ? "Could not connect" : withoutSecret(outcomeDetail, password);
  notifyListeners();
}

}  // namespace lv
