// The test broker (mosquitto) as a child of this process that ends with it (configured by
// tools/broker/configure.sh), or a broker that is already running, known from the env file
// that tools/broker/start.sh wrote.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cms_sim/owned_process.hpp"

namespace lvsim {

struct BrokerEnv {
  int tcpPort = 0;
  int wssPort = 0;
  std::string caFile;
  std::string url;  // "wss://127.0.0.1:PORT/mqtt"
  static std::optional<BrokerEnv> read(const std::string& envFile);
};

// The folder of the project's tools (LUMENVIA_TOOLS_DIR in the environment overrides it).
std::string toolsDir();

// Runs a program with arguments (no shell), extra environment entries added; returns the exit
// status and fills output with its standard output and error.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               const std::vector<std::pair<std::string, std::string>>& extraEnv = {});

class BrokerProcess {
 public:
  // Starts a broker with its state in stateDir and the certificates of pkiDir (made when
  // missing), on free ports. Writes stateDir/env as start.sh does, and its process id to
  // stateDir/mosquitto.pid. Throws std::runtime_error when it does not come up. extraConfig:
  // further lines of mosquitto configuration (a password file, a max_keepalive, ...).
  static std::unique_ptr<BrokerProcess> start(const std::string& stateDir, const std::string& pkiDir,
                                              const std::string& extraConfig = {});
  // A running broker that this object does not own (never stopped here).
  static std::unique_ptr<BrokerProcess> attach(const std::string& envFile);
  ~BrokerProcess();

  const BrokerEnv& env() const { return env_; }
  bool owned() const { return owned_; }
  // The broker's process id while this object runs it (0 otherwise).
  int pid() const;
  void stop();
  // Stops and starts again on the same ports with the same persistence folder.
  void restart();

 private:
  BrokerProcess() = default;
  void runStart(bool samePorts);
  std::string stateDir_;
  std::string pkiDir_;
  std::string extraConfig_;
  BrokerEnv env_;
  bool owned_ = false;
  bool running_ = false;
  std::unique_ptr<OwnedProcess> process_;
};

}  // namespace lvsim
