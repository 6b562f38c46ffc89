#pragma once
// What every benchmark of the real player starts from: a display of its own, a HOME of its own and
// the local CMS and broker, which pair the first player that asks at once. Each step says on
// standard error why it could not be taken.
#include <cstdio>
#include <memory>
#include <string>

#include "support/cms_fixture.hpp"
#include "support/player_process.hpp"
#include "support/private_display.hpp"
#include "support/raw_http.hpp"
#include "support/temp_home.hpp"

#include "loopback_probe.hpp"

namespace lvbench {

inline bool displayStarted(const lvtest::PrivateDisplay& display) {
  if (!display.started()) std::fprintf(stderr, "no X server\n");
  return display.started();
}

// The next player that asks for a code is paired as `code` at once.
inline void pairNextPlayerAs(lvtest::CmsEnvironment& env, const std::string& code) {
  env.cms().pairing().setNextPlayerCode(code);
  env.cms().pairing().setAutoPairAfter(0);
}

// The real player on `home`, once the broker has its "online" status; none when it did not come.
inline std::unique_ptr<lvtest::PlayerProcess> startOnlinePlayer(lvtest::CmsEnvironment& env,
                                                                const lvtest::TempHome& home,
                                                                const std::string& code,
                                                                const std::string& log) {
  auto player = std::make_unique<lvtest::PlayerProcess>(home.dir(), log);
  if (!player->started() || !env.waitForPlayerStatus(code, "online", 60000)) {
    std::fprintf(stderr, "the player did not come online\n");
    return nullptr;
  }
  return player;
}

// Until the player's trigger API answers (at most 20 s), so that a measure starts on a loop that turns.
inline void waitForTriggerApi(lvtest::CmsEnvironment& env) {
  env.waitUntil(
      [] { return lvtest::roundTripFrom("127.0.0.1", kLoopbackTriggerPort, "GET /trigger/x HTTP/1.1\r\n\r\n").status > 0; },
      20000);
}

}  // namespace lvbench
