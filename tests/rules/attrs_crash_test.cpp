#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/paths.hpp"
#include "services/player_attributes.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace {

pid_t startBurst(const std::string& home) {
  std::string program = lvtest::binaryDir() + "/tools/attrs_burst/attrs-burst";
  std::vector<char*> argv = {program.data(), const_cast<char*>(home.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

// A writer killed at any moment of a burst of saves leaves a whole "attrs.json" behind.
TEST(AttrsCrash, KillDuringBurstLeavesALoadableFile) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    lvtest::TempHome home;
    const std::string file = home.path(".local/share/lumenvia-player/attrs.json");
    pid_t child = startBurst(home.dir());
    ASSERT_GT(child, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!lv::fileExists(file) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Let it run into a different point of its write cycle each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 37 * round));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself";

    auto text = lv::readFileText(file);
    ASSERT_TRUE(text.has_value());
    auto decoded = lv::parseJson(*text);
    ASSERT_TRUE(decoded && decoded->is_object()) << text->substr(0, 200);

    lv::PlayerAttributes store;
    lvtest::runTask(lv::settle(store.load()));
    EXPECT_GT(store.size(), 0u);
    EXPECT_LE(store.size(), lv::PlayerAttributes::maxAttributes);
    EXPECT_EQ(store.size(), decoded->size());
    for (const auto& [key, attr] : store.attributes()) EXPECT_EQ(attr.value.get<std::string>().size(), 400u) << key;
  }
}
