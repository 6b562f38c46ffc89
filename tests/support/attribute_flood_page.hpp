// A web-app page that floods the player with attribute calls through its title channel, for
// the test and the benchmark of that flood.
#pragma once

#include <string>

namespace lvtest {

// The page greets the player at once. Its flood(count) sets one title carrying `count`
// setPlayerAttribute calls, the i-th setting "flood_<i % 100>" to i, each with an id so that
// each is answered; window.replies counts the answers it got. Its wide(count) sets one title
// carrying a single setPlayerAttributes call of `count` keys, "k<i>" set to i % 10.
std::string attributeFloodPage();

}  // namespace lvtest
