// Giving memory back to the system after large work: the allocator keeps what a large message
// or document freed for the process's own later use, so a player that once read one would go on
// holding its size. One trim runs on a worker thread shortly after large values were let go of
// (a burst of them brings one trim), never on the main loop.
#pragma once

namespace lv {

// From any thread.
void returnFreedMemorySoon();

}  // namespace lv
