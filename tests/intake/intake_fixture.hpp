// The player model's command path against a local CMS: the broker, the CMS simulator's media
// files (and a second local HTTPS server for misbehaving media), a real MqttClientService
// connected under a test player code, and the model listening to it. Messages reach the model
// either through the broker, as the CMS publishes them, or directly through
// _handleIncomingMessage.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "services/mqtt_client_service.hpp"
#include "support/cms_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "view_models/mqtt_view_model.hpp"

namespace lvtest {

// Builders of campaign messages.
namespace content {
lv::json item(const std::string& id, const std::string& type, const std::string& url,
              lv::json settings = lv::json::object());
lv::json nested(const std::string& id, const std::string& type, std::vector<lv::json> zones);
lv::json zone(int id, std::vector<lv::json> items);
lv::json campaign(const std::string& id, std::vector<lv::json> zones);
lv::json campaignMessage(std::vector<lv::json> campaigns, const std::string& syncId);
}  // namespace content

class IntakeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  lvsim::CmsServer& cms() { return cmsEnv_->cms(); }
  lvsim::CmsMqtt& cmsMqtt() { return *cmsMqtt_; }
  CmsEnvironment& env() { return *cmsEnv_; }
  lv::MqttViewModel& model() { return *model_; }
  lv::MqttClientService& service() { return *service_; }

  // A media file on the CMS simulator and its URL.
  std::string media(const std::string& name, const std::string& bytes);
  // The message straight into the model, as the transport would hand it over.
  lv::Future<void> deliver(const lv::json& message);
  // The first "content_synced" on the broker for the sync id (test failure when none comes).
  lv::json ackFor(const lv::json& syncId, int ms = lvtest::kEventBoundMs);
  std::vector<lv::json> acksFor(const lv::json& syncId) const;
  // "player_logs" records received so far, by their "log".
  std::vector<std::string> playerLogs(const std::string& type = {}) const;
  // Sends a removal notice and waits for its acknowledgement: everything the model published
  // before it has reached the CMS by then.
  void settle();
  // Names of the files in the media cache folder.
  std::set<std::string> cacheFiles() const;
  std::string cacheDir() const;
  // Ends the model and its transport as a process end would and starts them again on the same
  // HOME, connected and subscribed.
  void restartPlayer();
  // Runs the main loop until the model's state is s.
  bool waitForState(lv::MqttState s, int ms = lvtest::kEventBoundMs);

  TempHome home_;
  std::string code_;
  int restarts_ = 0;
  std::vector<std::pair<std::string, std::string>> settingsLogs_;
  std::unique_ptr<TlsTestServer> misbehaving_;  // media that a plain file server cannot send

 private:
  std::unique_ptr<CmsEnvironment> cmsEnv_;
  // The CMS's session, on the broker's plain TCP listener: the client library shares one
  // receive buffer between the WebSocket connections of a process, and the player's own
  // session is one.
  std::unique_ptr<lvsim::CmsMqtt> cmsMqtt_;
  std::unique_ptr<lv::MqttClientService> service_;
  std::unique_ptr<lv::MqttViewModel> model_;
  int settleCount_ = 0;

 protected:
  // The two halves of restartPlayer.
  void startPlayer();
  void stopPlayer();
};

}  // namespace lvtest
