#include "services/linux_pop.hpp"

namespace lv {

LinuxPop& LinuxPop::instance() {
  static LinuxPop p;
  return p;
}

Future<void> LinuxPop::start(std::function<bool()> isConnected, const std::string& playerCode,
                             std::function<void(const std::string&)> publish) {
  isConnected_ = std::move(isConnected);
  publish_ = std::move(publish);
  // Started for this code already: the queue, key and delivery schedule stay as they are.
  if (starts_ > 0 && playerCode_ == playerCode) return readyFuture();
  playerCode_ = playerCode;
  ++starts_;
  return readyFuture();
}

void LinuxPop::record(const PopPlay&) {}

}  // namespace lv
