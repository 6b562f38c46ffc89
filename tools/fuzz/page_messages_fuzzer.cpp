// libFuzzer target: what pages send the player: page SDK messages (as posted text and inside
// the web-app title channel "lqa:"), hidden-plugin title messages "lqp:" and the kiosk page's
// title states "lqk:". Nothing may crash, leak or trip a sanitizer.
#include <memory>

#include "fuzz_support.hpp"
#include "services/app_sdk.hpp"
#include "services/linux_kiosk_model.hpp"
#include "services/linux_plugins.hpp"

namespace {
lv::AppSdkHostPtr pageHost() {
  auto host = std::make_shared<lv::AppSdkHost>();
  host->instanceId = "fuzz";
  host->runJs = [](const std::string&) {};
  host->playback = [] { return lv::AppPlayback{}; };
  host->size = [] { return std::optional<lv::AppSdkSize>(lv::AppSdkSize{1080, 1920}); };
  host->visible = [] { return true; };
  host->stop = [](long long, bool) {};
  return host;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  const std::string text = fuzz::text(data, size);
  lv::AppSdkController& sdk = lv::AppSdkController::instance();
  lv::AppSdkHostPtr host = pageHost();
  sdk.registerHost(host);
  sdk.onPageMessage(*host, text);
  const std::string title = "lqa:1:" + text;
  for (const auto& [number, message] : lv::titleHostMessages(title)) sdk.onPageMessage(*host, message);
  sdk.unregisterHost(host);
  sdk.resetForTests();

  lv::LinuxPlugins& plugins = lv::LinuxPlugins::instance();
  (void)lv::LinuxPlugins::parseTitle(text);
  plugins.onTitle("fuzz", "lqp:1:" + text);
  (void)lv::kioskPageStateFromTitle("lqk:" + text);
  fuzz::turnLoop();
  return 0;
}
