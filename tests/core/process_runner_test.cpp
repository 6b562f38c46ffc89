// The process runner with real children: output, input, errors, time-outs and reaping.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/paths.hpp"
#include "platform/process_runner.hpp"
#include "support/proc_status.hpp"
#include "support/temp_home.hpp"

using namespace lv;
using namespace lvtest;

namespace {

ProcessResult run(std::vector<std::string> argv, std::string stdinText = {}, Millis timeout = Millis(10000)) {
  return runTask(runProcess(std::move(argv), timeout, std::move(stdinText)));
}

TEST(ProcessRunnerTest, TrimmedOutputExitStatusAndStandardInput) {
  ProcessResult echo = run({"cat"}, "  \n hello world \n\n");
  EXPECT_TRUE(echo.ok());
  EXPECT_EQ(echo.stdoutText, "hello world");

  ProcessResult failing = run({"sh", "-c", "echo ' out '; echo ' err ' >&2; exit 3"});
  EXPECT_TRUE(failing.started);
  EXPECT_FALSE(failing.ok());
  EXPECT_EQ(failing.exitCode, 3);
  EXPECT_EQ(failing.stdoutText, "out");
  EXPECT_EQ(failing.stderrText, "err");

  // Input the child never reads does not break the run.
  ProcessResult ignoresInput = run({"true"}, std::string(1 << 20, 'x'));
  EXPECT_TRUE(ignoresInput.ok()) << ignoresInput.error;
}

TEST(ProcessRunnerTest, ArgumentsReachTheProgramVerbatimThroughPath) {
  FakePrograms fakes;
  fakes.add("nmcli", "echo done");
  ProcessRequest req;
  req.argv = {"nmcli", "a b", "$HOME", "'quoted'", "; rm -rf /"};
  req.extraEnv["LUMENVIA_MARK"] = "1";
  ProcessResult r = runTask(ProcessRunner::instance().run(req));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.stdoutText, "done");
  EXPECT_EQ(fakes.calls("nmcli"), (std::vector<std::vector<std::string>>{{"a b", "$HOME", "'quoted'", "; rm -rf /"}}));
}

// A child sees none of the player's own descriptors, and a closed pipe ends it the usual way
// (the player itself ignores broken pipes).
TEST(ProcessRunnerTest, ChildrenStartWithoutThePlayersDescriptorsAndSignalSettings) {
  int inherited = ::open("/dev/null", O_RDONLY);  // no close-on-exec, as a careless library leaves one
  ASSERT_GE(inherited, 3);
  ProcessResult fds = run({"sh", "-c", "ls /proc/$$/fd"});
  ::close(inherited);
  ASSERT_TRUE(fds.ok()) << fds.error;
  EXPECT_EQ(fds.stdoutText.find(std::to_string(inherited)), std::string::npos) << fds.stdoutText;

  ProcessResult pipeline = run({"sh", "-c", "yes | head -n 1"});
  EXPECT_TRUE(pipeline.ok()) << pipeline.error;
  EXPECT_EQ(pipeline.stdoutText, "y");
  EXPECT_EQ(pipeline.stderrText, "");
}

// The program runs in a process group of its own.
TEST(ProcessRunnerTest, EachChildLeadsItsOwnProcessGroup) {
  ProcessResult r = run({"sh", "-c", "echo $$ $(ps -o pgid= -p $$)"});
  ASSERT_TRUE(r.ok()) << r.error;
  std::istringstream fields(r.stdoutText);
  long pid = 0, group = 0;
  fields >> pid >> group;
  EXPECT_GT(pid, 0);
  EXPECT_EQ(pid, group) << r.stdoutText;
  EXPECT_NE(group, static_cast<long>(::getpgrp()));
}

TEST(ProcessRunnerTest, MissingProgramGivesAClearError) {
  ProcessResult r = run({"lumenvia-no-such-program", "x"});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("lumenvia-no-such-program"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("No such file"), std::string::npos) << r.error;
  EXPECT_TRUE(childProcesses().empty());
}

TEST(ProcessRunnerTest, HungChildrenAreKilledAtTheirTimeOutAndReaped) {
  TempHome home;
  VirtualTime vt;
  FakePrograms fakes;
  // The fake starts a program of its own and waits for it, as a hung system tool would.
  fakes.add("hang", "sleep 1000 & echo $! > \"$1\"; wait");
  std::vector<Future<ProcessResult>> runs;
  std::vector<std::string> pidFiles;
  for (int i = 0; i < 4; ++i) {
    pidFiles.push_back(home.path("grandchild-" + std::to_string(i)));
    runs.push_back(launch(runProcess({"hang", pidFiles.back()}, Millis(15000))));
  }
  ASSERT_TRUE(runLoopUntil([&] {
    for (auto& f : pidFiles)
      if (fileSize(f) <= 0) return false;
    return true;
  }));
  EXPECT_EQ(childProcesses().size(), 4u);
  vt.advance(Millis(14999));
  pumpLoop(50);
  for (auto& f : runs) EXPECT_FALSE(f.isDone());

  vt.advance(Millis(1));
  ASSERT_TRUE(runLoopUntil([&] {
    for (auto& f : runs)
      if (!f.isDone()) return false;
    return true;
  }));
  for (auto& f : runs) {
    const ProcessResult& r = *f.state()->value;
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
  }
  // No child left, not even as a zombie, and what the children started is gone too.
  EXPECT_TRUE(childProcesses().empty());
  for (auto& f : pidFiles) {
    int grandchild = std::stoi(*readFileText(f));
    ASSERT_TRUE(runLoopUntil([&] {
      char s = processState(grandchild);
      return s == 0 || s == 'Z';
    }, kEventBoundMs)) << "grandchild " << grandchild << " still runs";
  }
}

}  // namespace
