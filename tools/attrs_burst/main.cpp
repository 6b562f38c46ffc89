// attrs-burst HOME: points the player's state folder into HOME and writes player attributes
// as fast as it can, forever, so a test can kill it in the middle of saving "attrs.json".
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/paths.hpp"
#include "services/player_attributes.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: attrs-burst HOME\n");
    return 2;
  }
  setenv("HOME", argv[1], 1);
  lv::Paths::reset();
  auto& store = lv::PlayerAttributes::instance();
  store.load();
  for (unsigned long round = 0;; ++round) {
    // 150 keys cycle through the 100 places, so saves also carry evictions.
    lv::json values = lv::json::object();
    std::string key = "k" + std::to_string(round % 150);
    values[key] = std::string(400, static_cast<char>('a' + round % 26));
    store.setFromPlugin("burst", values);
    g_main_context_iteration(nullptr, FALSE);
  }
}
