// The offline setup hotspot: after 3 minutes without a network the network helper opens a Wi-Fi
// access point on the device, and a small setup page on its address lets someone with a phone
// hand the venue's Wi-Fi name and password to a Wi-Fi job of LinuxNetwork. The access point
// closes when that job succeeds, when the network is back by other means, or when it expires.
//
// `hotspot` is set while the access point runs; listeners hear of every start, close and
// setup-phase change (the root screen shows the setup screen meanwhile). The access point's
// password is chosen here, from a secure random source, for every opening; it travels to the
// network helper on its standard input only and is shown on the setup screen, nowhere else.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/notifier.hpp"
#include "core/task.hpp"
#include "services/linux_network.hpp"
#include "utils/client_rate_log.hpp"

namespace lv {

// A running access point as the network helper describes it.
struct SetupHotspotInfo {
  struct Network {
    std::string ssid;
    std::string security;  // "open", "wpa", "enterprise", ...
  };
  std::string ssid;
  std::string password;
  std::string address = "10.42.0.1";
  int port = 8080;
  int64_t expires = 0;  // seconds since the epoch; 0: not given
  std::vector<Network> networks;

  static SetupHotspotInfo fromJson(const json& map);
  // "http://<address>:<port>/"
  std::string url() const;
  // The Wi-Fi join text of QR codes: WIFI:T:WPA;S:<ssid>;P:<password>;; (an open network:
  // WIFI:T:nopass;S:<ssid>;;)
  std::string joinCode() const;
  // A network without a password.
  bool isOpen() const { return password.empty(); }
  bool hasExpiry() const { return expires > 0; }
};

class LinuxSetupHotspot : public Notifier {
 public:
  using HelperRunner = LinuxNetwork::HelperRunner;
  using LogHook = LinuxNetwork::LogHook;

  static constexpr Millis kHelperLimit{120'000};
  static constexpr Millis kOfflineBeforeStart{180'000};
  static constexpr Millis kProbeAge{60'000};
  static constexpr Millis kCheckPeriod{10'000};
  static constexpr Millis kConnectDelay{2'000};
  // The access point stays up at least this long before a returning network closes it, so that
  // a network that comes and goes does not make it flap.
  static constexpr Millis kMinimumOpen{120'000};
  static constexpr size_t kMaxBody = 2048;
  // Connection requests per client within kAttemptWindow: one client that keeps posting waits,
  // while the person at the screen, on a phone of their own, can still join.
  static constexpr size_t kMaxAttempts = 10;
  static constexpr Millis kAttemptWindow{300'000};
  static constexpr size_t kRequestsPerMinute = 60;
  static constexpr size_t kMaxClients = 64;
  // Connections to the setup page: at most this many at once, this many from one client (a
  // phone's browser opens a few), and each must deliver its whole request within the limit.
  static constexpr int kMaxConnections = 32;
  static constexpr int kConnectionsPerClient = 8;
  static constexpr Millis kRequestLimit{30'000};
  static constexpr size_t kPasswordLength = 12;

  static LinuxSetupHotspot& instance();
  // Tests: the instance closes its server and starts afresh in the same storage, so that a tick,
  // check or join still suspended on it ends on live memory (its token tells it to stop).
  static void resetForTests();

  LinuxSetupHotspot();
  ~LinuxSetupHotspot() override;
  LinuxSetupHotspot(const LinuxSetupHotspot&) = delete;
  LinuxSetupHotspot& operator=(const LinuxSetupHotspot&) = delete;

  HelperRunner helper;                        // runs the network helper (120 s limit)
  std::function<bool()> routeProbe;           // is there a default route
  std::function<Task<bool>()> reachabilityProbe;  // does the broker's host answer
  std::function<WallTime()> clock;
  LogHook onLog;                              // "info", "warning", "error"; skipped while unset

  std::optional<SetupHotspotInfo> hotspot;    // the running access point
  std::string phase = "waiting";              // "waiting", "connecting", "connected", "failed"
  std::string detail;
  int attempts = 0;                           // connection requests counted since the opening

  // Called by the management loop every 30 s, not awaited.
  Future<void> tick(const std::string& playerCode, bool connected, bool paired);
  Task<void> start(std::string suffix);
  Task<void> stop(std::string reason);

  // The port the setup page listens on (the helper's port, or the one the system gave for 0).
  int listeningPort() const { return listeningPort_; }

  static bool validSsid(const std::string& ssid);
  static bool validPassword(const std::string& password);
  // The last 4 letters and digits of the player code, else of the first Wi-Fi hardware address
  // in the network status, else "0000".
  static std::string suffix(const std::string& playerCode, const json& status);
  // The setup page. nonce: the value that lets its inline style and script run.
  static std::string page(const SetupHotspotInfo& info, const std::string& nonce);
  // A new access-point password: kPasswordLength characters without look-alikes.
  static std::string newPassword();
  // Default route in "<proc>/net/route"; none when the file cannot be read (a player that cannot
  // tell must not close the access point that may be its only way back).
  static bool procDefaultRoute();

  struct Server;
  struct Response {
    int status = 200;
    std::string contentType;
    std::string body;
    std::string nonce;  // lets the inline script and style of an HTML answer run
  };
  // One request of the setup page as the server read it.
  struct Request {
    std::string method;
    std::string path;
    std::string client;      // the peer's address, empty when unknown
    std::map<std::string, std::string> headers;  // names in lower case
    std::optional<std::string> body;  // none when more than kMaxBody bytes arrived
    long long declaredLength = -1;
  };
  // The answer to a request from its headers alone, or none when the answer needs the body
  // (a connection request that passed the checks of its headers).
  std::optional<Response> answerHeaders(const Request& request);
  // The answer to a connection request once its body is in.
  Response answerBody(const Request& request);
  // Both in turn (what the server does for one request).
  Response handle(const Request& request);

 private:
  Task<void> runTick(std::string playerCode, bool connected, bool paired);
  Task<bool> online(bool connected);
  Task<ordered_json> ask(ordered_json request);
  Task<void> log(std::string message, std::string level);
  void close();
  void checkSoon();
  Task<void> check();
  int64_t nowMs() const;  // the service clock, milliseconds since the epoch
  Task<void> connect(std::string ssid, std::string password, bool hidden);
  static Task<bool> probeApi();

  std::optional<WallTime> offlineSince_;
  std::optional<WallTime> lastProbe_;
  bool reachable_ = false;
  bool ticking_ = false;
  bool checking_ = false;
  bool lastConnected_ = false;   // MQTT, as the last tick saw it
  std::optional<WallTime> openedAt_;
  std::unique_ptr<Server> server_;
  int listeningPort_ = 0;
  TimerPtr checkTimer_;
  ClientRateLog requestLog_{kRequestsPerMinute, 60'000, kMaxClients};
  ClientRateLog attemptLog_{kMaxAttempts, kAttemptWindow.count(), kMaxClients};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv
