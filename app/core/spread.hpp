// Where a fleet's calls fall in time. Players started together (a site after a power cut, a
// scheduled reboot) would call the broker and the CMS in the same instant for as long as they
// run; every timer and retry that talks to them draws its offset from one random source, so
// they drift apart within a period. The composition root installs the random one; without it
// every draw is the whole bound, the plain schedule (tests install their own).
#pragma once

#include <functional>

#include "core/clock.hpp"

namespace lv {

class Spread {
 public:
  virtual ~Spread() = default;
  // A draw in [0, 1).
  virtual double unit() = 0;

  static Spread& instance();
  // Installs a source for the process; nullptr restores the plain schedule.
  static void setInstance(Spread* spread);
};

// Draws from a generator seeded by the system's entropy, a new sequence in every process.
class RandomSpread : public Spread {
 public:
  RandomSpread();
  ~RandomSpread() override;
  double unit() override;

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

// A wait in (0, bound], drawn from Spread::instance(): the whole bound without spread.
Millis spreadWithin(Millis bound);
// An offset in [0, period) to add to a fixed delay: none without spread.
Millis spreadOffset(Millis period);

// A periodic timer on Clock::instance() whose first tick falls at a random point of its first
// period, the later ones a period apart.
TimerPtr spreadPeriodic(Millis period, std::function<void()> fn);

}  // namespace lv
