// Listeners of a change notifier, handles kept across a renewal of the service they observe, and
// the shared-text notifier, told only when its text changes.
#include <gtest/gtest.h>

#include "core/notifier.hpp"
#include "core/renewable_instance.hpp"
#include "core/shared_text.hpp"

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

TEST(NotifierTest, ASharedTextIsToldOnlyWhenItsTextChanges) {
  lv::SharedTextNotifier last;
  int told = 0;
  lv::ListenerHandle counting(last, [&] { ++told; });
  EXPECT_EQ(last.value(), "");
  last.set(lv::shareText(""));  // the text it starts with
  EXPECT_EQ(told, 0);
  const std::string large(2 * 1024 * 1024, 'a');
  last.set(lv::shareText(large));
  last.set(lv::shareText(large));  // an equal text in another buffer
  EXPECT_EQ(told, 1);
  std::string changed = large;
  changed.back() = 'b';
  last.set(lv::shareText(changed));  // the same length, one byte apart
  EXPECT_EQ(told, 2);
  EXPECT_EQ(last.value(), changed);
}

}  // namespace
