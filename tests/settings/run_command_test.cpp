// The runner of operating-system programs behind every setting.
#include <signal.h>

#include <cerrno>

#include "settings_fixture.hpp"
#include "utils/configuration_errors.hpp"

namespace {

class RunCommand : public lvtest::SettingsTest {
 protected:
  std::string errorOf(lv::Task<std::string> task) {
    try {
      lvtest::runTask(std::move(task));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(RunCommand, OutputAndErrors) {
  fakes.add("tool", "printf '  value\\n\\n'");
  EXPECT_EQ(lvtest::runTask(lv::LinuxConfiguration::runCommand("tool", {"a b", "--x"})), "value");
  EXPECT_EQ(fakes.calls("tool"), (lvtest::Calls{{"a b", "--x"}}));

  fakes.add("broken", "echo 'first line' >&2; echo 'second line' >&2; exit 4");
  EXPECT_EQ(errorOf(lv::LinuxConfiguration::runCommand("broken", {})), "Bad state: broken: first line\nsecond line");

  fakes.add("verbose", "head -c 1000 /dev/zero | tr '\\0' 'e' >&2; exit 1");
  std::string message = errorOf(lv::LinuxConfiguration::runCommand("verbose", {}));
  EXPECT_EQ(message, "Bad state: verbose: " + std::string(300 - 9, 'e'));

  // A program that does not exist gives the system's own description.
  message = errorOf(lv::LinuxConfiguration::runCommand("lumenvia-no-such-program", {}));
  EXPECT_EQ(message.rfind("Bad state", 0), std::string::npos);
  EXPECT_NE(message.find("lumenvia-no-such-program"), std::string::npos);
}

TEST_F(RunCommand, AProgramThatHangsIsKilledAndReapedAtItsTimeOut) {
  std::string pidFile = fakes.dir() + "/hung.pid";
  fakes.add("hung", "echo $$ > '" + pidFile + "'; exec sleep 120");
  auto result = lv::launch(lv::LinuxConfiguration::runCommand("hung", {}));
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::fileSize(pidFile) > 0; }));
  int pid = std::stoi(*lv::readFileText(pidFile));
  ASSERT_EQ(kill(pid, 0), 0);
  time.advance(lv::Millis(14900));
  lvtest::pumpLoop(50);
  EXPECT_FALSE(result.isDone());
  time.advance(lv::Millis(100));
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return result.isDone(); }));
  ASSERT_TRUE(result.failed());
  EXPECT_EQ(lv::describeError(result.error()), "TimeoutException: hung did not finish within 15 s and was stopped");
  // Gone, not a zombie: the runner waited for it.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
