#include "provider/orderly_exit.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/time_limit.hpp"
#include "services/mqtt_client_service.hpp"
#include "utils/debug_log.hpp"

namespace lv {

namespace {
constexpr const char* kExitTag = "Shutdown";
// The service manager waits longer than this before it kills the player.
constexpr Millis kOfflineLimit{3000};
constexpr Millis kLogLimit{1000};

Task<void> endOrderly(MqttClientService* service) {
  std::cout << "MQTT_LOGS:: SIGTERM: going offline and ending" << std::endl;
  (void)debugLog(kExitTag, "SIGTERM: going offline and ending");
  try {
    co_await waitWithin(service->goOffline(), kOfflineLimit);
  } catch (const std::exception& e) {
    (void)debugLog(kExitTag, std::string("going offline did not finish: ") + e.what());
  }
  // The log's writes run one after another: this one finishing means every earlier one has.
  try {
    co_await waitWithin(debugLog(kExitTag, "offline; exiting with status 0"), kLogLimit);
  } catch (const std::exception&) {
  }
  std::fflush(nullptr);
  std::exit(0);
}
}  // namespace

OrderlyExit::OrderlyExit(MqttClientService& service) : service_(service) {
  source_ = g_unix_signal_add(SIGTERM, &OrderlyExit::onTerminate, this);
}

OrderlyExit::~OrderlyExit() {
  if (source_) g_source_remove(source_);
}

gboolean OrderlyExit::onTerminate(gpointer self) {
  auto* exit = static_cast<OrderlyExit*>(self);
  if (!exit->ending_) {
    exit->ending_ = true;
    spawn(endOrderly(&exit->service_), "orderly exit");
  }
  return G_SOURCE_CONTINUE;  // a second SIGTERM while ending changes nothing
}

}  // namespace lv
