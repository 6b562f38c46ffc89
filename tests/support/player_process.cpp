#include "support/player_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "support/temp_home.hpp"

namespace lvtest {

PlayerProcess::PlayerProcess(const std::string& home, const std::string& logFile) {
  lvsim::OwnedProcessOptions options;
  options.outputFile = logFile;
  options.errorFile = logFile + ".err";
  options.environment = {{"HOME", home}, {"LUMENVIA_KIOSK", "1"}};
  try {
    proc_ = lvsim::OwnedProcess::start({binaryDir() + "/lumenvia-player"}, options);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

void PlayerProcess::signal(int number) {
  if (running()) ::kill(proc_->pid(), number);
}

std::optional<int> PlayerProcess::exitStatus(int ms) {
  if (!proc_) return std::nullopt;
  runLoopUntil([&] { return !proc_->running(); }, ms);
  auto status = proc_->waitStatus();
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

}  // namespace lvtest
