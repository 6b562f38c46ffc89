// A mosquitto broker of its own for one test program (or benchmark), in a temporary folder;
// stopped and removed again at the end, and in any case when the process ends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "cms_sim/broker_process.hpp"
#include "cms_sim/exit_cleanup.hpp"
#include "cms_sim/owned_process.hpp"
#include "support/tls_server.hpp"

namespace lvtest {

class LocalBroker {
 public:
  // pkiDir: certificate folder to use (made by tools/pki/gen-ca.sh); default: the build tree's
  // shared one for test brokers (stackPki). extraConfig: further lines of mosquitto
  // configuration; "{dir}" in them names the broker's folder.
  explicit LocalBroker(const std::string& pkiDir = {}, std::string extraConfig = {})
      : dir_(lvsim::makeTempDirRemovedAfterExit("lumenvia-broker-")) {
    for (auto at = extraConfig.find("{dir}"); at != std::string::npos; at = extraConfig.find("{dir}"))
      extraConfig.replace(at, 5, dir_);
    try {
      broker_ = lvsim::BrokerProcess::start(dir_, pkiDir.empty() ? stackPki().dir : pkiDir, extraConfig);
    } catch (...) {
      lvsim::removeTempDir(dir_);
      throw;
    }
    wssPort = broker_->env().wssPort;
    tcpPort = broker_->env().tcpPort;
    caFile = broker_->env().caFile;
    url = broker_->env().url;
  }
  ~LocalBroker() {
    broker_.reset();
    lvsim::removeTempDir(dir_);
  }
  LocalBroker(const LocalBroker&) = delete;
  LocalBroker& operator=(const LocalBroker&) = delete;

  // The broker's log so far (connection lines name each client identifier).
  std::string log() const {
    std::ifstream f(dir_ + "/mosquitto.log");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  const std::string& dir() const { return dir_; }
  // The broker's process id (to stop and continue it).
  int pid() const { return broker_->pid(); }
  std::string tcpUrl() const { return "tcp://127.0.0.1:" + std::to_string(tcpPort); }

  int wssPort = 0;
  int tcpPort = 0;
  std::string caFile;
  std::string url;

 private:
  std::string dir_;
  std::unique_ptr<lvsim::BrokerProcess> broker_;
};

// The test broker's WebSocket side moves one packet (or one 4 KiB piece of a large one) each
// time its main loop turns, and the loop turns on traffic of its own sockets or every 100 ms.
// A thread publishing a byte every millisecond over plain TCP keeps it turning, so WebSocket
// clients see the broker at its real speed. It sleeps between publishes (a publishing client
// that polls in between would keep a processor busy for as long as the broker runs).
class BrokerWaker {
 public:
  // pause: time between two publishes (zero: as fast as the broker takes them).
  explicit BrokerWaker(int tcpPort, std::chrono::microseconds pause = std::chrono::milliseconds(1))
      : thread_([this, tcpPort, pause] { publishUntilStopped(tcpPort, pause); }) {}
  ~BrokerWaker() {
    stopped_ = true;
    thread_.join();
  }
  BrokerWaker(const BrokerWaker&) = delete;
  BrokerWaker& operator=(const BrokerWaker&) = delete;

 private:
  void publishUntilStopped(int tcpPort, std::chrono::microseconds pause) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(tcpPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // MQTT 3.1.1: CONNECT with a clean session and no keep-alive, then PUBLISH at QoS 0 of "x" to
    // lumenvia-test/waker (nobody subscribes, so the broker never writes back after CONNACK).
    static const char kConnect[] = "\x10\x12\x00\x04MQTT\x04\x02\x00\x00\x00\x06waker0";
    static const char kPublish[] = "\x30\x16\x00\x13lumenvia-test/wakerx";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, kConnect, sizeof kConnect - 1, MSG_NOSIGNAL) == sizeof kConnect - 1) {
      while (!stopped_ && ::send(fd, kPublish, sizeof kPublish - 1, MSG_NOSIGNAL) == sizeof kPublish - 1)
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    ::close(fd);
  }

  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

}  // namespace lvtest
