// Work on texts that hands its results over in order: each job's pure part runs at once for a
// short text and on a worker thread for a long one, and each job's hand-over runs on the main
// loop after the hand-overs of every job given before it. So a large message is read off the
// loop while a small one behind it still waits its turn.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace lv {

class OrderedTextWork {
 public:
  struct Job;  // one call of run(), until its hand-over
  // Texts this long or longer are worked on off the main loop.
  static constexpr std::size_t kOffLoopBytes = 64 * 1024;

  // work: never throws and touches only what it captures (it may run on a worker; what it
  // captures is let go there too); handOver: on the main loop, in the order of the calls. A short text's work and,
  // when nothing is ahead of it, its hand-over run before run() returns. A hand-over may call
  // run() again. Jobs under way finish even when this object is gone first.
  void run(std::size_t textBytes, std::function<void()> work, std::function<void()> handOver);
  // The same for work whose size the caller weighs itself (records rather than text).
  void runOffLoopWhen(bool offLoop, std::function<void()> work, std::function<void()> handOver);

 private:
  static void handOverFinished(std::deque<std::shared_ptr<Job>>& queue);
  std::shared_ptr<std::deque<std::shared_ptr<Job>>> queue_ = std::make_shared<std::deque<std::shared_ptr<Job>>>();
};

}  // namespace lv
