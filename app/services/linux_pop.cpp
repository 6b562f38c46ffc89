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
  playerCode_ = playerCode;
  ++starts_;
  return readyFuture();
}

void LinuxPop::record(const PopPlay&) {}

}  // namespace lv
