#include "provider/orderly_exit.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
// How long the main loop has to begin the orderly end after SIGTERM.
constexpr std::chrono::milliseconds kServeLimit{1000};

// The handler GLib installed for SIGTERM, called first by ours, and the pipe ours writes to.
struct sigaction glibTerminateAction {};
std::atomic<int> terminateWakeUp{-1};

void onTerminateSignal(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  if (glibTerminateAction.sa_flags & SA_SIGINFO) {
    if (glibTerminateAction.sa_sigaction) glibTerminateAction.sa_sigaction(signal, info, context);
  } else if (glibTerminateAction.sa_handler != SIG_DFL && glibTerminateAction.sa_handler != SIG_IGN &&
             glibTerminateAction.sa_handler) {
    glibTerminateAction.sa_handler(signal);
  }
  const int fd = terminateWakeUp.load();
  if (fd >= 0) {
    const char byte = 't';
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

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
  // GLib serves the signal on the main loop only; a thread of our own sees it as well, so a
  // main loop held up cannot keep the process from ending.
  if (::pipe2(wakeUp_, O_CLOEXEC) != 0) return;
  struct sigaction ours {};
  ours.sa_sigaction = &onTerminateSignal;
  ours.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&ours.sa_mask);
  terminateWakeUp.store(wakeUp_[1]);
  if (::sigaction(SIGTERM, &ours, &glibTerminateAction) != 0) {
    terminateWakeUp.store(-1);
    return;
  }
  watcher_ = std::thread([this] { watchForUnservedTerminate(); });
}

OrderlyExit::~OrderlyExit() {
  if (watcher_.joinable()) {
    ::sigaction(SIGTERM, &glibTerminateAction, nullptr);
    terminateWakeUp.store(-1);
    const char byte = 'q';
    (void)!::write(wakeUp_[1], &byte, 1);
    watcher_.join();
  }
  for (int fd : wakeUp_)
    if (fd >= 0) ::close(fd);
  if (source_) g_source_remove(source_);
}

void OrderlyExit::watchForUnservedTerminate() {
  char byte = 0;
  for (;;) {
    const ssize_t got = ::read(wakeUp_[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1 || byte == 'q') return;
    const auto due = std::chrono::steady_clock::now() + kServeLimit;
    while (!served_.load() && std::chrono::steady_clock::now() < due) {
      pollfd wait{wakeUp_[0], POLLIN, 0};
      if (::poll(&wait, 1, 20) > 0) {
        if (::read(wakeUp_[0], &byte, 1) == 1 && byte == 'q') return;
      }
    }
    if (served_.load()) return;
    static const char line[] = "SIGTERM: the main loop did not answer within a second; ending now\n";
    (void)!::write(STDOUT_FILENO, line, sizeof line - 1);
    ::_exit(0);
  }
}

gboolean OrderlyExit::onTerminate(gpointer self) {
  auto* exit = static_cast<OrderlyExit*>(self);
  exit->served_.store(true);
  if (!exit->ending_) {
    exit->ending_ = true;
    spawn(endOrderly(&exit->service_), "orderly exit");
  }
  return G_SOURCE_CONTINUE;  // a second SIGTERM while ending changes nothing
}

}  // namespace lv
