// A mosquitto broker of its own for one test program (or benchmark), in a temporary folder;
// stopped and removed again at the end, and in any case when the process ends.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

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
// A child publishing a byte every millisecond over plain TCP keeps it turning, so WebSocket
// clients see the broker at its real speed.
class BrokerWaker {
 public:
  // pause: seconds between two publishes ("0": as fast as the broker takes them).
  explicit BrokerWaker(int tcpPort, const std::string& pause = "0.001")
      : publisher_(lvsim::OwnedProcess::start({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(tcpPort), "-q",
                                               "0", "-t", "lumenvia-test/waker", "-m", "x", "--repeat", "1000000000",
                                               "--repeat-delay", pause})) {}
  BrokerWaker(const BrokerWaker&) = delete;
  BrokerWaker& operator=(const BrokerWaker&) = delete;

 private:
  std::unique_ptr<lvsim::OwnedProcess> publisher_;
};

}  // namespace lvtest
