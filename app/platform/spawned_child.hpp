// Starts a program with pipes on its standard input, output and errors through posix_spawn.
// The child shares the player's memory until it runs the program, so starting it copies none of
// the player's page tables: a fork of a process of this size (the browser engine and the toolkit
// loaded) holds the main loop up for tens of milliseconds per child, and the start-up runs several.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct SpawnedChild {
  pid_t pid = 0;
  int input = -1;   // write end of the child's standard input
  int output = -1;  // read end of its standard output
  int errors = -1;  // read end of its standard errors
};

// Runs argv[0] found through PATH, with the player's environment plus `extraEnv`. The child leads
// a process group of its own (a kill of the group reaches what it starts), inherits no other
// descriptor, and starts with the default signal dispositions the player changes. Nothing (and
// `error` set) when the program could not be run.
std::optional<SpawnedChild> spawnWithPipes(const std::vector<std::string>& argv,
                                           const std::map<std::string, std::string>& extraEnv, std::string& error);

}  // namespace lv
