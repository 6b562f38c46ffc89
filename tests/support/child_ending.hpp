// Ends a child program that a fixture started (an X server, a compositor) and reaps it, within
// a bound whatever the child does with its end signal.
#pragma once

#include <sys/types.h>

namespace lvtest {

// Sends SIGTERM, again every quarter second while the child runs, and SIGKILL once `graceMs`
// have passed; returns when the child has been reaped. Xvfb needs the repeats: it looks for a
// pending end just before it waits for its clients, so an end signal that lands between that
// look and the wait leaves it asleep until its next timer, the screen saver's ten minutes on.
// The next signal wakes it from that wait and it ends as usual.
void endChild(pid_t pid, int graceMs = 10000);

}  // namespace lvtest
