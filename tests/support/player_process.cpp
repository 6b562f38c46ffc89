#include "support/player_process.hpp"

#include <gtest/gtest.h>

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

}  // namespace lvtest
