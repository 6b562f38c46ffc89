#include "core/clock.hpp"
#include "core/glib_wait_limit.hpp"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace lv {

namespace {
GlibClock& realClock() {
  static GlibClock c;
  return c;
}
Clock*& currentClock() {
  static Clock* c = nullptr;
  return c;
}
}  // namespace

Clock& Clock::instance() {
  Clock* c = currentClock();
  return c ? *c : realClock();
}
void Clock::setInstance(Clock* clock) { currentClock() = clock; }

int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::instance().now().time_since_epoch()).count();
}
int64_t nowMillis() { return nowMicros() / 1000; }

void runGuarded(const std::function<void()>& fn, const char* where) {
  try {
    fn();
  } catch (...) {
    reportUncaughtError(std::current_exception(), where);
  }
}

void Sleep::await_suspend(std::coroutine_handle<> h) {
  timer_ = Clock::instance().oneShot(d_, [h] { h.resume(); });
}

// ---------------------------------------------------------------- GLib clock
namespace {
// GLib takes a timeout as a guint of milliseconds, which wraps after 49.7 days: a longer wait
// is made of several shorter ones, each within this limit.
Millis& longestSourceWait() {
  static Millis longest{std::numeric_limits<gint32>::max()};
  return longest;
}

class GlibTimer : public Timer {
 public:
  GlibTimer(Millis delay, bool repeat, std::function<void()> fn)
      : interval_(delay.count() < 0 ? Millis(0) : delay), repeat_(repeat), fn_(std::move(fn)) {
    arm(interval_);
  }
  ~GlibTimer() override { cancel(); }
  void cancel() override {
    if (src_) {
      g_source_destroy(src_);
      g_source_unref(src_);
      src_ = nullptr;
    }
  }
  bool active() const override { return src_ != nullptr; }

 private:
  // Waits `left`; a repeating source serves a periodic timer whose interval fits in one wait.
  void arm(Millis left) {
    left_ = left;
    const Millis wait = std::min(left, longestSourceWait());
    chunked_ = wait < left || (repeat_ && interval_ > longestSourceWait());
    src_ = g_timeout_source_new(static_cast<guint>(wait.count()));
    g_source_set_callback(src_, &GlibTimer::fire, this, nullptr);
    g_source_attach(src_, g_main_context_default());
  }
  void rearm(Millis left) {
    g_source_unref(src_);
    src_ = nullptr;
    arm(left);
  }

  static gboolean fire(gpointer p) {
    auto* self = static_cast<GlibTimer*>(p);
    if (self->chunked_) {
      Millis left = self->left_ - std::min(self->left_, longestSourceWait());
      if (left.count() > 0) {
        self->rearm(left);
        return G_SOURCE_REMOVE;
      }
    }
    // Copy what we need: the callback may destroy the timer.
    bool repeat = self->repeat_;
    bool chunked = self->chunked_;
    std::function<void()> fn = repeat ? self->fn_ : std::move(self->fn_);
    if (!repeat) {
      g_source_unref(self->src_);
      self->src_ = nullptr;
    } else if (chunked) {
      self->rearm(self->interval_);  // the next long interval starts now
    }
    runGuarded(fn, "timer");
    return repeat && !chunked ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
  Millis interval_;
  Millis left_{0};
  bool repeat_;
  bool chunked_ = false;
  std::function<void()> fn_;
  GSource* src_ = nullptr;
};
}  // namespace

void setLongestGlibWaitForTests(Millis longest) {
  longestSourceWait() = longest.count() > 0 ? longest : Millis(std::numeric_limits<gint32>::max());
}

WallTime GlibClock::now() const { return std::chrono::system_clock::now(); }
int64_t GlibClock::monotonicMicros() const { return g_get_monotonic_time(); }
TimerPtr GlibClock::oneShot(Millis delay, std::function<void()> fn) {
  return std::make_unique<GlibTimer>(delay, false, std::move(fn));
}
TimerPtr GlibClock::periodic(Millis interval, std::function<void()> fn) {
  return std::make_unique<GlibTimer>(interval, true, std::move(fn));
}

// ---------------------------------------------------------------- virtual clock
class VirtualTimer : public Timer {
 public:
  VirtualTimer(VirtualClock* c, uint64_t id, std::shared_ptr<bool> alive) : c_(c), id_(id), alive_(std::move(alive)) {}
  ~VirtualTimer() override { cancel(); }
  void cancel() override {
    if (*alive_ && id_) c_->remove(id_);
    id_ = 0;
  }
  bool active() const override { return *alive_ && id_ && c_->has(id_); }

 private:
  VirtualClock* c_;
  uint64_t id_;
  std::shared_ptr<bool> alive_;
};

VirtualClock::VirtualClock(WallTime start, int64_t monotonicStart) : wall_(start), mono_(monotonicStart) {}
VirtualClock::~VirtualClock() { *alive_ = false; }

uint64_t VirtualClock::add(int64_t delayMicros, int64_t interval, std::function<void()> fn) {
  uint64_t id = nextId_++;
  entries_[id] = Entry{mono_ + (delayMicros < 0 ? 0 : delayMicros), interval, std::move(fn)};
  return id;
}
void VirtualClock::remove(uint64_t id) { entries_.erase(id); }

TimerPtr VirtualClock::oneShot(Millis delay, std::function<void()> fn) {
  return std::make_unique<VirtualTimer>(this, add(delay.count() * 1000, 0, std::move(fn)), alive_);
}
TimerPtr VirtualClock::periodic(Millis interval, std::function<void()> fn) {
  int64_t us = std::max<int64_t>(1000, interval.count() * 1000);
  return std::make_unique<VirtualTimer>(this, add(us, us, std::move(fn)), alive_);
}

std::optional<Millis> VirtualClock::untilNextTimer() const {
  std::optional<int64_t> earliest;
  for (const auto& [id, e] : entries_)
    if (!earliest || e.due < *earliest) earliest = e.due;
  if (!earliest) return std::nullopt;
  const int64_t micros = std::max<int64_t>(0, *earliest - mono_);
  return Millis((micros + 999) / 1000);
}

void VirtualClock::advance(Millis d) {
  const int64_t target = mono_ + d.count() * 1000;
  for (;;) {
    // Earliest due timer; ties go to the one created first.
    uint64_t best = 0;
    int64_t bestDue = std::numeric_limits<int64_t>::max();
    for (auto& [id, e] : entries_) {
      if (e.due < bestDue) {
        bestDue = e.due;
        best = id;
      }
    }
    if (!best || bestDue > target) break;
    int64_t step = bestDue - mono_;
    if (step > 0) {
      mono_ += step;
      wall_ += std::chrono::microseconds(step);
    }
    auto it = entries_.find(best);
    std::function<void()> fn;
    if (it->second.interval) {
      it->second.due += it->second.interval;
      fn = it->second.fn;
    } else {
      fn = std::move(it->second.fn);
      entries_.erase(it);
    }
    runGuarded(fn, "timer");
  }
  int64_t rest = target - mono_;
  if (rest > 0) {
    mono_ += rest;
    wall_ += std::chrono::microseconds(rest);
  }
}

}  // namespace lv
