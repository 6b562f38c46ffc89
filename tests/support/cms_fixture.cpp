#include "support/cms_fixture.hpp"

#include <cstdlib>

#include "cms_sim/glib_loop.hpp"
#include "platform/http_client.hpp"
#include "support/tls_server.hpp"

namespace lvtest {

namespace {
// A stack that starts its own broker takes the build tree's shared certificates unless the test
// chose some: making a new authority and server key costs seconds on a busy machine.
lvsim::CmsStackOptions withSharedPki(lvsim::CmsStackOptions options) {
  if (options.pkiDir.empty() && options.brokerEnvFile.empty()) options.pkiDir = stackPki().dir;
  return options;
}
}  // namespace

CmsEnvironment::CmsEnvironment(lvsim::CmsStackOptions options)
    : stack_(std::make_unique<lvsim::CmsStack>(withSharedPki(std::move(options)))) {
  for (const auto& [key, value] : stack_->environment()) {
    const char* old = std::getenv(key.c_str());
    savedEnv_.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(key.c_str(), value.c_str(), 1);
  }
  // The player's HTTP session reads LUMENVIA_CA_FILE when it is made.
  lv::HttpClient::resetForTests();
}

CmsEnvironment::~CmsEnvironment() {
  for (const auto& [key, value] : savedEnv_) {
    if (value)
      setenv(key.c_str(), value->c_str(), 1);
    else
      unsetenv(key.c_str());
  }
  // The player's exchanges under way end first (cancelled). A connection the server accepted
  // before the player's side began its TLS handshake (which needs this thread's loop) would
  // otherwise keep the server's close waiting for ever.
  lv::HttpClient::resetForTests();
  lvsim::iterateUntil([] { return lv::HttpClient::exchangesInFlight() == 0; }, 10000);
  stack_.reset();
}

bool CmsEnvironment::waitUntil(const std::function<bool()>& done, int ms) { return lvsim::iterateUntil(done, ms); }

std::optional<lvsim::MqttMessage> CmsEnvironment::waitForAction(const std::string& code, const std::string& action,
                                                                int ms, size_t from) {
  std::optional<lvsim::MqttMessage> found;
  waitUntil(
      [&] {
        found = mqtt().findAction(code, action, from);
        return found.has_value();
      },
      ms);
  return found;
}

std::optional<nlohmann::json> CmsEnvironment::waitForPlayerStatus(const std::string& code, const std::string& status,
                                                                  int ms) {
  std::optional<nlohmann::json> found;
  waitUntil(
      [&] {
        auto s = mqtt().playerStatus(code);
        if (s && s->is_object() && s->value("status", "") == status) found = s;
        return found.has_value();
      },
      ms);
  return found;
}

bool CmsEnvironment::waitForRequests(const std::string& path, size_t count, int ms) {
  return waitUntil([&] { return cms().log().count(path) >= count; }, ms);
}

void CmsFixture::SetUp() { env_ = std::make_unique<CmsEnvironment>(); }

void CmsFixture::TearDown() { env_.reset(); }

}  // namespace lvtest
