#include "cms_sim/broker_process.hpp"

#include <glib.h>

#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace lvsim {

std::optional<BrokerEnv> BrokerEnv::read(const std::string& envFile) {
  std::ifstream in(envFile);
  if (!in) return std::nullopt;
  BrokerEnv env;
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "MQTT_TCP_PORT") env.tcpPort = std::atoi(value.c_str());
    if (key == "MQTT_WSS_PORT") env.wssPort = std::atoi(value.c_str());
    if (key == "MQTT_CA") env.caFile = value;
    if (key == "MQTT_URL") env.url = value;
  }
  if (env.wssPort <= 0 || env.url.empty()) return std::nullopt;
  return env;
}

std::string toolsDir() {
  const char* v = g_getenv("LUMENVIA_TOOLS_DIR");
  return v && *v ? std::string(v) : std::string(LUMENVIA_TOOLS_DIR);
}

int runProgram(const std::vector<std::string>& argv, std::string* output,
               const std::vector<std::pair<std::string, std::string>>& extraEnv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar** envp = g_get_environ();
  for (const auto& [k, v] : extraEnv) envp = g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  gboolean ok = g_spawn_sync(nullptr, args.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                             &out, &err, &status, &error);
  g_strfreev(envp);
  if (!ok) {
    if (output) *output = error ? error->message : "spawn failed";
    g_clear_error(&error);
    return -1;
  }
  // The scripts write their diagnostics to standard error: keep both.
  if (output) *output = std::string(out ? out : "") + (err ? err : "");
  g_free(out);
  g_free(err);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

std::unique_ptr<BrokerProcess> BrokerProcess::start(const std::string& stateDir, const std::string& pkiDir,
                                                    const std::string& extraConfig) {
  std::unique_ptr<BrokerProcess> b(new BrokerProcess());
  b->stateDir_ = stateDir;
  b->pkiDir_ = pkiDir;
  b->extraConfig_ = extraConfig;
  b->owned_ = true;
  b->runStart(false);
  return b;
}

std::unique_ptr<BrokerProcess> BrokerProcess::attach(const std::string& envFile) {
  auto env = BrokerEnv::read(envFile);
  if (!env) throw std::runtime_error("no broker described in " + envFile);
  std::unique_ptr<BrokerProcess> b(new BrokerProcess());
  b->env_ = *env;
  b->running_ = true;
  return b;
}

namespace {

// A port on 127.0.0.1 that nothing listens on just now.
int freeLoopbackPort() {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  if (!socket) return 0;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  int port = 0;
  if (g_socket_bind(socket, any, TRUE, nullptr)) {
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    if (bound) {
      port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
      g_object_unref(bound);
    }
  }
  g_object_unref(any);
  g_object_unref(loopback);
  g_socket_close(socket, nullptr);
  g_object_unref(socket);
  return port;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

// How long a broker may take to open its listeners on a loaded machine.
constexpr int kStartLimitMs = 30000;

}  // namespace

void BrokerProcess::runStart(bool samePorts) {
  const std::string log = stateDir_ + "/mosquitto.log";
  std::string failures;
  // A free port can be taken by someone else before the broker opens it: try other ports.
  for (int attempt = 0; attempt < (samePorts ? 1 : 5); ++attempt) {
    int tcp = samePorts ? env_.tcpPort : freeLoopbackPort();
    int wss = samePorts ? env_.wssPort : freeLoopbackPort();
    while (!samePorts && wss == tcp) wss = freeLoopbackPort();
    std::string output;
    int rc = runProgram({"bash", toolsDir() + "/broker/configure.sh", stateDir_, pkiDir_, std::to_string(tcp),
                         std::to_string(wss)},
                        &output, {{"MQTT_EXTRA_CONF", extraConfig_}});
    if (rc != 0) throw std::runtime_error("broker configuration failed: " + output);
    writeText(log, "");
    OwnedProcessOptions child;
    child.outputFile = stateDir_ + "/mosquitto.out";
    process_ = OwnedProcess::start({"mosquitto", "-c", stateDir_ + "/mosquitto.conf"}, child);
    // mosquitto logs "... running" once every listener is open; it exits when a port is taken.
    bool up = false;
    for (int waited = 0; waited < kStartLimitMs && process_->running(); waited += 10) {
      std::string text = readAll(log);
      if (text.find(" running\n") != std::string::npos) {
        up = true;
        break;
      }
      g_usleep(10 * 1000);
    }
    if (up) {
      BrokerEnv env;
      env.tcpPort = tcp;
      env.wssPort = wss;
      env.caFile = pkiDir_ + "/ca.crt";
      env.url = "wss://127.0.0.1:" + std::to_string(wss) + "/mqtt";
      writeText(stateDir_ + "/env", "MQTT_TCP_PORT=" + std::to_string(tcp) + "\nMQTT_WSS_PORT=" + std::to_string(wss) +
                                        "\nMQTT_CA=" + env.caFile + "\nMQTT_URL=" + env.url + "\n");
      writeText(stateDir_ + "/mosquitto.pid", std::to_string(process_->pid()) + "\n");
      env_ = env;
      running_ = true;
      return;
    }
    process_.reset();  // stops it when it still runs
    failures += readAll(log) + readAll(stateDir_ + "/mosquitto.out");
  }
  throw std::runtime_error("broker did not start: " + failures);
}

int BrokerProcess::pid() const { return process_ && running_ ? process_->pid() : 0; }

void BrokerProcess::stop() {
  if (!owned_ || !running_) return;
  // SIGTERM first: the broker saves its retained messages before it exits.
  if (process_) process_->stop();
  process_.reset();
  std::remove((stateDir_ + "/mosquitto.pid").c_str());
  running_ = false;
}

void BrokerProcess::restart() {
  if (!owned_) throw std::runtime_error("cannot restart a broker this process did not start");
  stop();
  runStart(true);
}

BrokerProcess::~BrokerProcess() { stop(); }

}  // namespace lvsim
