// A mosquitto broker of its own for one test program (or benchmark): started with
// tools/broker/start.sh into a temporary folder, stopped and removed again at the end.
#pragma once

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lvtest {

class LocalBroker {
 public:
  // pkiDir: certificate folder to use (made by tools/pki/gen-ca.sh); default: a fresh one.
  explicit LocalBroker(const std::string& sourceDir, const std::string& pkiDir = {}) : sourceDir_(sourceDir) {
    GError* e = nullptr;
    gchar* d = g_dir_make_tmp("lumenvia-broker-XXXXXX", &e);
    if (!d) throw std::runtime_error(e ? e->message : "mkdtemp failed");
    dir_ = d;
    g_free(d);
    std::vector<std::string> argv = {"bash", sourceDir_ + "/tools/broker/start.sh", dir_};
    if (!pkiDir.empty()) argv.push_back(pkiDir);
    run(argv);
    std::ifstream env(dir_ + "/env");
    std::string line;
    std::map<std::string, std::string> values;
    while (std::getline(env, line)) {
      auto eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    wssPort = std::atoi(values["MQTT_WSS_PORT"].c_str());
    tcpPort = std::atoi(values["MQTT_TCP_PORT"].c_str());
    caFile = values["MQTT_CA"];
    url = values["MQTT_URL"];
    if (!wssPort || url.empty()) throw std::runtime_error("broker env incomplete in " + dir_);
  }
  ~LocalBroker() {
    try {
      run({"bash", sourceDir_ + "/tools/broker/stop.sh", dir_});
    } catch (...) {
    }
    std::string cmd = "rm -rf '" + dir_ + "'";
    int rc = std::system(cmd.c_str());
    (void)rc;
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
  std::string tcpUrl() const { return "tcp://127.0.0.1:" + std::to_string(tcpPort); }

  int wssPort = 0;
  int tcpPort = 0;
  std::string caFile;
  std::string url;

 private:
  static void run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    gint status = 0;
    GError* e = nullptr;
    gchar* err = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err, &status, &e)) {
      std::string why = e ? e->message : "spawn failed";
      g_clear_error(&e);
      throw std::runtime_error(why);
    }
    std::string errText = err ? err : "";
    g_free(err);
    if (!g_spawn_check_wait_status(status, nullptr)) throw std::runtime_error(args[1] + " failed: " + errText);
  }

  std::string sourceDir_;
  std::string dir_;
};

// The test broker's WebSocket side moves one packet (or one 4 KiB piece of a large one) each
// time its main loop turns, and the loop turns on traffic of its own sockets or every 100 ms.
// A child publishing a byte every millisecond over plain TCP keeps it turning, so WebSocket
// clients see the broker at its real speed.
class BrokerWaker {
 public:
  // pause: seconds between two publishes ("0": as fast as the broker takes them).
  explicit BrokerWaker(int tcpPort, const std::string& pause = "0.001") {
    std::string port = std::to_string(tcpPort);
    std::vector<std::string> args = {"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-q", "0", "-t", "lumenvia-test/waker",
                                     "-m", "x", "--repeat", "1000000000", "--repeat-delay", pause};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    GError* e = nullptr;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                          G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid_, &e)) {
      std::string why = e ? e->message : "spawn failed";
      g_clear_error(&e);
      throw std::runtime_error("cannot start mosquitto_pub: " + why);
    }
  }
  ~BrokerWaker() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
  }
  BrokerWaker(const BrokerWaker&) = delete;
  BrokerWaker& operator=(const BrokerWaker&) = delete;

 private:
  GPid pid_ = 0;
};

}  // namespace lvtest
