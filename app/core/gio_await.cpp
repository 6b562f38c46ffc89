#include "core/gio_await.hpp"

#include "core/clock.hpp"

namespace lv {

CancelAfter::CancelAfter() : c_(g_cancellable_new()) {}
CancelAfter::CancelAfter(long long ms) : c_(g_cancellable_new()) { restart(ms); }
CancelAfter::CancelAfter(GCancellable* target) : c_(G_CANCELLABLE(g_object_ref(target))) {}
CancelAfter::~CancelAfter() {
  stop();
  g_object_unref(c_);
}
void CancelAfter::stop() {
  delete static_cast<Timer*>(timer_);
  timer_ = nullptr;
}
void CancelAfter::restart(long long ms) {
  stop();
  auto t = Clock::instance().oneShot(Millis(ms), [this] {
    fired_ = true;
    g_cancellable_cancel(c_);
  });
  timer_ = t.release();
}

}  // namespace lv
