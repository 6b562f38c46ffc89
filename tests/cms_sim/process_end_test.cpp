// Nothing a test starts outlives it: when a test process crashes or is killed (as a runner's
// time-out does), the broker it started ends and its temporary folders go.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cms_sim/cms_stack.hpp"
#include "core/paths.hpp"
#include "support/temp_home.hpp"

namespace {

// Not running: no such process, or one that has exited and that nobody reaps.
bool processGone(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("State:", 0) == 0) return line.find('Z') != std::string::npos;
  return true;
}

struct EndCase {
  const char* name;
  int signal;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ProcessEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProcessEnd, LeavesNoBrokerAndNoFolders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The dying process is this program run again: it finds the record at the same place.
  const std::string record = lvtest::binaryDir() + "/process-end-" + GetParam().name + ".txt";
  std::remove(record.c_str());
  const int signal = GetParam().signal;
  EXPECT_EXIT(
      {
        lvsim::CmsStackOptions options;
        options.connectMqtt = false;
        lvsim::CmsStack stack(options);
        lvtest::TempHome home;
        lvtest::FakePrograms fakes;
        std::ofstream(record) << stack.broker().pid() << "\n"
                              << stack.stateDir() << "\n"
                              << home.dir() << "\n"
                              << fakes.dir() << "\n";
        raise(signal);
      },
      ::testing::KilledBySignal(signal), "");

  std::ifstream in(record);
  int brokerPid = 0;
  in >> brokerPid;
  std::vector<std::string> folders;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) folders.push_back(line);
  std::remove(record.c_str());
  ASSERT_GT(brokerPid, 0);
  ASSERT_EQ(folders.size(), 3u);

  bool clean = lvtest::runLoopUntil(
      [&] {
        if (!processGone(brokerPid)) return false;
        for (const auto& dir : folders)
          if (lv::fileExists(dir)) return false;
        return true;
      },
      30000);
  EXPECT_TRUE(clean);
  EXPECT_TRUE(processGone(brokerPid)) << "broker " << brokerPid << " still runs";
  for (const auto& dir : folders) EXPECT_FALSE(lv::fileExists(dir)) << dir;
}

INSTANTIATE_TEST_SUITE_P(Ends, ProcessEnd,
                         ::testing::Values(EndCase{"Aborted", SIGABRT}, EndCase{"Killed", SIGKILL}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
