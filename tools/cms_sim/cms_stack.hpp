// Everything a test or the demo needs on 127.0.0.1: a certificate authority with a server
// certificate, the MQTT broker (mosquitto) reached over wss through the WebSocket bridge, the
// CMS simulator over HTTPS and the CMS's own MQTT session. Parallel stacks do not clash: every port is free-chosen and every file lives in the
// stack's own folder.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cms_sim/broker_process.hpp"
#include "cms_sim/cms_mqtt.hpp"
#include "cms_sim/cms_server.hpp"
#include "cms_sim/wss_bridge.hpp"

namespace lvsim {

struct CmsStackOptions {
  std::string stateDir;       // empty: a new temporary folder, removed with the stack
  std::string mediaDir;       // empty: <state>/media
  std::string brokerEnvFile;  // set: use that running broker instead of starting one
  std::string pkiDir;         // set: certificates made beforehand (tools/pki/gen-ca.sh), shared
                              // with other stacks; empty: a fresh authority in <state>/pki
  int httpsPort = 0;          // 0: any free port
  bool connectMqtt = true;    // connect the CMS's MQTT session at start
  int startTimeoutMs = 15000;
};

class CmsStack {
 public:
  // Starts everything (iterating the default main loop while the MQTT session comes up);
  // throws std::runtime_error when a part does not start.
  explicit CmsStack(CmsStackOptions options = {});
  ~CmsStack();
  CmsStack(const CmsStack&) = delete;
  CmsStack& operator=(const CmsStack&) = delete;

  CmsServer& cms() { return *server_; }
  CmsMqtt& mqtt() { return *mqtt_; }
  BrokerProcess& broker() { return *broker_; }
  WssBridge& bridge() { return *bridge_; }

  const std::string& stateDir() const { return stateDir_; }
  const std::string& pkiDir() const { return pkiDir_; }
  const std::string& mediaDir() const { return mediaDir_; }
  std::string apiBase() const { return server_->baseUrl(); }
  // The broker URL players use: "wss://127.0.0.1:PORT/mqtt" (the bridge).
  std::string mqttUrl() const { return bridge_->url(); }
  // mosquitto's own WebSocket listener (slow for large messages, see WssBridge).
  std::string brokerWssUrl() const { return broker_->env().url; }
  // The CA that signed the broker's and the simulator's certificates.
  std::string caFile() const { return pkiDir_ + "/ca.crt"; }
  // A CA that signed neither (refusal tests).
  std::string otherCaFile() const { return pkiDir_ + "/other-ca.crt"; }

  // LUMENVIA_API_BASE, LUMENVIA_MQTT_URL, LUMENVIA_CA_FILE for the code under test.
  std::vector<std::pair<std::string, std::string>> environment() const;

  // Generates the sample media and "campaign.json" into the media folder (ffmpeg, ImageMagick).
  void makeSampleContent();
  // The sample campaign (or any campaign file) with its media base set to this simulator.
  nlohmann::json loadCampaign(const std::string& file) const;

 private:
  bool ownsState_ = false;
  std::string stateDir_, pkiDir_, mediaDir_;
  std::unique_ptr<BrokerProcess> broker_;
  std::unique_ptr<WssBridge> bridge_;
  std::unique_ptr<CmsServer> server_;
  std::unique_ptr<CmsMqtt> mqtt_;
};

// Replaces every "@MEDIA_BASE@" in a campaign file's text by mediaBase and parses it.
nlohmann::json loadCampaignFile(const std::string& file, const std::string& mediaBase);

}  // namespace lvsim
