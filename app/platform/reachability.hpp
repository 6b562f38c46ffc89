// Internet-reachability monitor: a query for the current status, and a status stream that
// reports the first status measured after subscribing and then each change (checks 10 s apart,
// the first of them at a random point of the first 10 s).
// "Reachable" means the CMS API host accepts a connection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "core/clock.hpp"
#include "core/task.hpp"

namespace lv {

class Reachability {
 public:
  using Probe = std::function<Task<bool>()>;
  static Reachability& instance();

  Task<bool> current();
  uint64_t subscribe(std::function<void(bool)> listener);
  void unsubscribe(uint64_t id);
  // Tests: replace the probe (nullptr restores the real one).
  void setProbe(Probe probe) { probe_ = std::move(probe); }

 private:
  void tick();
  Task<void> measureAndReport();
  Probe probe_;
  std::map<uint64_t, std::function<void(bool)>> listeners_;
  std::map<uint64_t, bool> reportedFirst_;
  uint64_t nextId_ = 1;
  std::optional<bool> last_;
  TimerPtr timer_;
  bool measuring_ = false;
};

}  // namespace lv
