// A local CMS for integration tests: the MQTT broker over wss, the CMS simulator over HTTPS and
// the CMS's MQTT session, on free ports in a folder of their own (parallel-safe). While it
// lives, LUMENVIA_API_BASE, LUMENVIA_MQTT_URL and LUMENVIA_CA_FILE point the code under test
// at it; the previous values come back afterwards.
//
//   class MyTest : public lvtest::CmsFixture {};
//   TEST_F(MyTest, Pairs) {
//     cms().pairing().setNextPlayerCode("ABC123");
//     ... run the player's code ...
//     auto calls = cms().log().to("player/connection/");      // what the CMS received
//     auto ack = waitForAction("ABC123", "content_synced");   // what the player published
//   }
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cms_sim/cms_stack.hpp"
#include "support/temp_home.hpp"

namespace lvtest {

class CmsEnvironment {
 public:
  explicit CmsEnvironment(lvsim::CmsStackOptions options = {});
  ~CmsEnvironment();
  CmsEnvironment(const CmsEnvironment&) = delete;
  CmsEnvironment& operator=(const CmsEnvironment&) = delete;

  lvsim::CmsStack& stack() { return *stack_; }
  lvsim::CmsServer& cms() { return stack_->cms(); }
  lvsim::CmsMqtt& mqtt() { return stack_->mqtt(); }

  // These pump the default main loop in real time until the condition holds or ms pass.
  // The first message on "<code>" with that action at index `from` of mqtt().received() or later.
  std::optional<lvsim::MqttMessage> waitForAction(const std::string& code, const std::string& action,
                                                  int ms = kEventBoundMs, size_t from = 0);
  // The latest "<code>/player_status" record once its "status" is the given one.
  std::optional<nlohmann::json> waitForPlayerStatus(const std::string& code, const std::string& status = "online",
                                                    int ms = kEventBoundMs);
  // Until the simulator has received `count` requests to path (as RequestLog::to matches it).
  bool waitForRequests(const std::string& path, size_t count = 1, int ms = kEventBoundMs);
  bool waitUntil(const std::function<bool()>& done, int ms = kEventBoundMs);

 private:
  std::unique_ptr<lvsim::CmsStack> stack_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

// GoogleTest fixture around one CmsEnvironment per test.
class CmsFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CmsEnvironment& env() { return *env_; }
  lvsim::CmsStack& stack() { return env_->stack(); }
  lvsim::CmsServer& cms() { return env_->cms(); }
  lvsim::CmsMqtt& mqtt() { return env_->mqtt(); }
  std::optional<lvsim::MqttMessage> waitForAction(const std::string& code, const std::string& action,
                                                  int ms = kEventBoundMs, size_t from = 0) {
    return env_->waitForAction(code, action, ms, from);
  }
  std::optional<nlohmann::json> waitForPlayerStatus(const std::string& code, const std::string& status = "online",
                                                    int ms = kEventBoundMs) {
    return env_->waitForPlayerStatus(code, status, ms);
  }
  bool waitForRequests(const std::string& path, size_t count = 1, int ms = kEventBoundMs) {
    return env_->waitForRequests(path, count, ms);
  }

 private:
  std::unique_ptr<CmsEnvironment> env_;
};

}  // namespace lvtest
