#include "cms_sim/broker_process.hpp"

#include <glib.h>

#include <fstream>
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

std::unique_ptr<BrokerProcess> BrokerProcess::start(const std::string& stateDir,
                                                    const std::string& pkiDir) {
  std::unique_ptr<BrokerProcess> b(new BrokerProcess());
  b->stateDir_ = stateDir;
  b->pkiDir_ = pkiDir;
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

void BrokerProcess::runStart(bool samePorts) {
  std::vector<std::pair<std::string, std::string>> env;
  if (samePorts) {
    env.emplace_back("MQTT_TCP_PORT", std::to_string(env_.tcpPort));
    env.emplace_back("MQTT_WSS_PORT", std::to_string(env_.wssPort));
  }
  std::string output;
  int rc = runProgram({"bash", toolsDir() + "/broker/start.sh", stateDir_, pkiDir_}, &output, env);
  if (rc != 0) throw std::runtime_error("broker start failed: " + output);
  auto read = BrokerEnv::read(stateDir_ + "/env");
  if (!read) throw std::runtime_error("broker start wrote no env file in " + stateDir_);
  env_ = *read;
  running_ = true;
}

void BrokerProcess::stop() {
  if (!owned_ || !running_) return;
  runProgram({"bash", toolsDir() + "/broker/stop.sh", stateDir_});
  running_ = false;
}

void BrokerProcess::restart() {
  if (!owned_) throw std::runtime_error("cannot restart a broker this process did not start");
  stop();
  runStart(true);
}

BrokerProcess::~BrokerProcess() { stop(); }

}  // namespace lvsim
