// Shared set-up of the diagnostics tests: a temporary HOME, fake system programs, and a virtual
// clock that can also simulate a blocked event loop (time jumps on, no timer runs meanwhile).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "services/linux_diagnostics.hpp"
#include "support/temp_home.hpp"

namespace lvtest {

class StallableClock : public lv::Clock {
 public:
  explicit StallableClock(lv::WallTime start) : inner_(start) {}
  lv::WallTime now() const override { return inner_.now() + std::chrono::microseconds(blockedMicros_); }
  int64_t monotonicMicros() const override { return inner_.monotonicMicros() + blockedMicros_; }
  lv::TimerPtr oneShot(lv::Millis delay, std::function<void()> fn) override {
    return inner_.oneShot(delay, std::move(fn));
  }
  lv::TimerPtr periodic(lv::Millis interval, std::function<void()> fn) override {
    return inner_.periodic(interval, std::move(fn));
  }
  void advance(lv::Millis d) { inner_.advance(d); }
  // The event loop is stuck for d: time goes on, timers due meanwhile run late.
  void block(lv::Millis d) { blockedMicros_ += d.count() * 1000; }

 private:
  lv::VirtualClock inner_;
  int64_t blockedMicros_ = 0;
};

class DiagnosticsTest : public ::testing::Test {
 protected:
  // 2027-01-15T08:00:00.123456Z: a start with microseconds shows them in "date_time".
  static lv::WallTime startTime() {
    return lv::WallTime(std::chrono::seconds(1'800'000'000)) + std::chrono::microseconds(123'456);
  }

  void SetUp() override {
    unsetenv("WATCHDOG_USEC");
    unsetenv("INVOCATION_ID");
    lv::Clock::setInstance(&clock);
    lv::LinuxDiagnostics::resetForTests();
  }
  void TearDown() override {
    // A scan still waiting for its child must not outlive the instance.
    auto scan = diagnostics().journalScanDone();
    runLoopUntil([&] { return scan.isDone(); });
    lv::LinuxDiagnostics::resetForTests();
    lv::Clock::setInstance(nullptr);
    unsetenv("WATCHDOG_USEC");
    unsetenv("INVOCATION_ID");
  }

  lv::LinuxDiagnostics& diagnostics() { return lv::LinuxDiagnostics::instance(); }

  // The spooled records, oldest first, with their keys in stored order.
  std::vector<lv::ordered_json> spool() const;
  std::vector<std::string> spoolTexts() const;
  // The debug log's lines without their time stamps: "[<tag>] <message>".
  std::vector<std::string> debugLines() const;
  std::string fixture(const std::string& name) const;
  // Waits (real time) for a future of the main loop.
  template <typename T>
  void await(const lv::Future<T>& f) {
    ASSERT_TRUE(runLoopUntil([&] { return f.isDone(); }));
  }

  TempHome home;
  FakePrograms fakes;
  StallableClock clock{startTime()};
};

}  // namespace lvtest
