// A private headless X server for GUI tests: windows of tests running in parallel never cover
// one another, and screenshots show only this test's windows.
#pragma once

#include <string>

namespace lvtest {

// Starts "Xvfb -screen 0 <size>" on a free display and points DISPLAY at it (and sets
// NO_AT_BRIDGE=1 and WEBKIT_DISABLE_COMPOSITING_MODE=1 unless set). Must be created before GTK
// is initialised. The server ends with this object or with the test process.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(const std::string& screen = "1920x1080x24");
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  bool started() const { return pid_ > 0; }
  const std::string& display() const { return display_; }  // ":N"

 private:
  int pid_ = 0;
  std::string display_;
  std::string previous_;
};

// Installs one PrivateDisplay for the whole test program (a gtest environment); call from a
// static initialiser of the program's first file.
bool usePrivateDisplayForProgram(const std::string& screen = "1920x1080x24");

}  // namespace lvtest
