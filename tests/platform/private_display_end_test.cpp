// The private X server of the screen tests ends with its fixture whatever it does with its end
// signal. Xvfb can miss one: it looks for a pending end just before it waits for its clients, and
// a SIGTERM between the two leaves it asleep for ten minutes. A test program that waited for it
// then never ended (seen with a test that ran right after the server had started).
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "support/private_display.hpp"
#include "support/temp_home.hpp"

namespace {

// What a stand-in for Xvfb does with SIGTERM.
struct Server {
  const char* name;
  const char* onTerminate;  // shell commands that set its handling up
};

TEST(PrivateDisplayEnd, TheServerIsEndedAndReapedEvenWhenItMissesOrIgnoresTheEndSignal) {
  for (const Server& server : {Server{"misses the first", "n=0; trap 'n=$((n + 1)); [ $n -ge 2 ] && exit 0' TERM"},
                               Server{"ignores them all", "trap '' TERM"}}) {
    SCOPED_TRACE(server.name);
    lvtest::FakePrograms fakes;
    const std::string pidFile = fakes.dir() + "/server.pid";
    // The display number goes where "-displayfd 1" says: its standard output.
    fakes.add("Xvfb", std::string(server.onTerminate) + "\necho $$ > '" + pidFile +
                          "'\necho 77\nexec 1>&-\nwhile :; do sleep 0.05; done");
    auto display = std::make_unique<lvtest::PrivateDisplay>("64x64x24");
    ASSERT_EQ(display->display(), ":77");
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);

    auto ended = std::async(std::launch::async, [&] { display.reset(); });
    const bool inTime = ended.wait_for(std::chrono::milliseconds(lvtest::kEventBoundMs)) == std::future_status::ready;
    if (!inTime) kill(pid, SIGKILL);  // lets the fixture's wait return, so the test can end
    ended.wait();
    EXPECT_TRUE(inTime) << "the fixture still waited for its server";
    // Reaped: no such process any more (not even one that has ended and waits to be reaped).
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

}  // namespace
