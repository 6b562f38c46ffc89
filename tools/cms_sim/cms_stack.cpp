#include "cms_sim/cms_stack.hpp"

#include <glib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cms_sim/exit_cleanup.hpp"
#include "cms_sim/glib_loop.hpp"

namespace lvsim {

namespace {
std::string absolute(const std::string& path) {
  gchar* abs = g_canonicalize_filename(path.c_str(), nullptr);
  std::string out = abs;
  g_free(abs);
  return out;
}
}  // namespace

nlohmann::json loadCampaignFile(const std::string& file, const std::string& mediaBase) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  const std::string token = "@MEDIA_BASE@";
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + mediaBase.size()))
    text.replace(at, token.size(), mediaBase);
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) throw std::runtime_error(file + " is not JSON");
  return j;
}

CmsStack::CmsStack(CmsStackOptions options) {
  ownsState_ = options.stateDir.empty();
  stateDir_ = ownsState_ ? makeTempDirRemovedAfterExit("lumenvia-cms-") : absolute(options.stateDir);
  g_mkdir_with_parents(stateDir_.c_str(), 0755);
  mediaDir_ = options.mediaDir.empty() ? stateDir_ + "/media" : absolute(options.mediaDir);
  try {
    if (!options.brokerEnvFile.empty()) {
      broker_ = BrokerProcess::attach(options.brokerEnvFile);
      // The broker's CA folder also holds the server certificate the simulator presents.
      gchar* dir = g_path_get_dirname(broker_->env().caFile.c_str());
      pkiDir_ = dir;
      g_free(dir);
    } else {
      pkiDir_ = options.pkiDir.empty() ? stateDir_ + "/pki" : absolute(options.pkiDir);
      broker_ = BrokerProcess::start(stateDir_ + "/broker", pkiDir_);
    }
    if (broker_->env().tcpPort <= 0) throw std::runtime_error("the broker has no TCP listener");
    bridge_ = std::make_unique<WssBridge>(pkiDir_ + "/server.crt", pkiDir_ + "/server.key", broker_->env().tcpPort);
    CmsServerOptions so;
    so.certFile = pkiDir_ + "/server.crt";
    so.keyFile = pkiDir_ + "/server.key";
    so.mediaDir = mediaDir_;
    so.httpsPort = options.httpsPort;
    server_ = std::make_unique<CmsServer>(so);
    // The client library keeps one WebSocket receive buffer per process: the player under test
    // holds the WebSocket connection, so the CMS's session uses the plain TCP listener.
    mqtt_ = std::make_unique<CmsMqtt>("tcp://127.0.0.1:" + std::to_string(broker_->env().tcpPort), caFile());
    if (options.connectMqtt) {
      bool done = false, ok = false;
      std::string error;
      mqtt_->start([&](bool success, const std::string& why) {
        done = true;
        ok = success;
        error = why;
      });
      if (!iterateUntil([&] { return done; }, options.startTimeoutMs))
        throw std::runtime_error("CMS MQTT session did not come up in time");
      if (!ok) throw std::runtime_error("CMS MQTT session failed: " + error);
    }
  } catch (...) {
    mqtt_.reset();
    server_.reset();
    bridge_.reset();
    broker_.reset();
    if (ownsState_) removeTempDir(stateDir_);
    throw;
  }
}

CmsStack::~CmsStack() {
  // Closures the MQTT session still has queued on the main loop become no-ops.
  mqtt_.reset();
  server_.reset();
  bridge_.reset();
  broker_.reset();
  if (ownsState_) removeTempDir(stateDir_);
}

std::vector<std::pair<std::string, std::string>> CmsStack::environment() const {
  return {{"LUMENVIA_API_BASE", apiBase()}, {"LUMENVIA_MQTT_URL", mqttUrl()}, {"LUMENVIA_CA_FILE", caFile()}};
}

void CmsStack::makeSampleContent() {
  std::string output;
  int rc = runProgram({"bash", toolsDir() + "/sample_content/make.sh", mediaDir_, server_->mediaBase()}, &output);
  if (rc != 0) throw std::runtime_error("sample content: " + output);
}

nlohmann::json CmsStack::loadCampaign(const std::string& file) const {
  return loadCampaignFile(file, server_->mediaBase());
}

}  // namespace lvsim
