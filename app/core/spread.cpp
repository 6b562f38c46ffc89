#include "core/spread.hpp"

#include <algorithm>
#include <memory>
#include <random>

namespace lv {

namespace {
// Every draw 0: each wait is its whole bound.
class NoSpread : public Spread {
 public:
  double unit() override { return 0.0; }
};

Spread*& installedSpread() {
  static Spread* spread = nullptr;
  return spread;
}

// The first tick on a one-shot timer, the later ones on a periodic one started by it.
class SpreadPeriodicTimer : public Timer {
 public:
  SpreadPeriodicTimer(Millis period, std::function<void()> fn) : fn_(std::make_shared<std::function<void()>>(std::move(fn))) {
    first_ = Clock::instance().oneShot(spreadWithin(period), [this, period] {
      // The tick may destroy this timer: the function stays alive through the call.
      std::shared_ptr<std::function<void()>> fn = fn_;
      periodic_ = Clock::instance().periodic(period, [fn] { (*fn)(); });
      (*fn)();
    });
  }
  ~SpreadPeriodicTimer() override { cancel(); }
  void cancel() override {
    if (first_) first_->cancel();
    if (periodic_) periodic_->cancel();
  }
  bool active() const override { return (first_ && first_->active()) || (periodic_ && periodic_->active()); }

 private:
  std::shared_ptr<std::function<void()>> fn_;
  TimerPtr first_;
  TimerPtr periodic_;
};
}  // namespace

Spread& Spread::instance() {
  static NoSpread none;
  Spread* installed = installedSpread();
  return installed ? *installed : none;
}

void Spread::setInstance(Spread* spread) { installedSpread() = spread; }

struct RandomSpread::Engine {
  std::mt19937_64 generator{std::random_device{}()};
  std::uniform_real_distribution<double> unit{0.0, 1.0};
};

RandomSpread::RandomSpread() : engine_(std::make_unique<Engine>()) {}
RandomSpread::~RandomSpread() = default;
double RandomSpread::unit() { return engine_->unit(engine_->generator); }

Millis spreadWithin(Millis bound) {
  if (bound.count() <= 0) return Millis(0);
  const double draw = std::clamp(Spread::instance().unit(), 0.0, 1.0);
  // (0, bound]: a draw of 0 waits the whole bound, and no wait is zero.
  const auto wait = static_cast<Millis::rep>(static_cast<double>(bound.count()) * (1.0 - draw));
  return Millis(std::clamp<Millis::rep>(wait, 1, bound.count()));
}

Millis spreadOffset(Millis period) {
  if (period.count() <= 0) return Millis(0);
  return period - spreadWithin(period);
}

TimerPtr spreadPeriodic(Millis period, std::function<void()> fn) {
  return std::make_unique<SpreadPeriodicTimer>(period, std::move(fn));
}

}  // namespace lv
