// Listeners of a change notifier, and handles kept across a renewal of the service they observe.
#include <gtest/gtest.h>

#include "core/notifier.hpp"
#include "core/renewable_instance.hpp"

namespace {

struct Observed : lv::Notifier {};

TEST(NotifierTest, AHandleKeptFromARenewedInstanceLeavesTheNewListenersAlone) {
  lv::RenewableInstance<Observed> service;
  int oldCalls = 0, newCalls = 0;
  lv::ListenerHandle stale(service.get(), [&] { ++oldCalls; });
  service.renew();  // the same storage, a fresh notifier
  lv::ListenerHandle fresh(service.get(), [&] { ++newCalls; });
  stale.reset();  // its listener went with the old state
  service.get().notifyListeners();
  EXPECT_EQ(oldCalls, 0);
  EXPECT_EQ(newCalls, 1);
  EXPECT_EQ(service.get().listenerCount(), 1u);
}

TEST(NotifierTest, AListenerMayRemoveAnotherWhileBeingNotified) {
  Observed n;
  int second = 0;
  lv::ListenerHandle later;
  lv::ListenerHandle first(n, [&] { later.reset(); });
  later = lv::ListenerHandle(n, [&] { ++second; });
  n.notifyListeners();
  EXPECT_EQ(second, 0);
  EXPECT_EQ(n.listenerCount(), 1u);
}

}  // namespace
