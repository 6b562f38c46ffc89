// The player window's first paint. The window is shown for the application's first frame and
// painted on a later turn of the main loop; work that the first screen does not need (the
// player's start-up towards its network, pairing and the system's services) can wait for that
// paint instead of holding it up.
#pragma once

#include <functional>

namespace lv {

// Runs fn once the player view's first frame has been painted in its window, on the main loop's
// next turn after that paint, in the order the calls came. Without a player view waiting for its
// first paint (none was made, or its paint is done) fn runs at once.
void afterFirstWindowPaint(std::function<void()> fn);

}  // namespace lv
