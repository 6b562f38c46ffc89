// A fresh trigger engine per test, in a temporary HOME and virtual time, with its log lines
// collected and its hooks under the test's control.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "services/linux_asset_cache.hpp"
#include "services/linux_interactivity.hpp"
#include "support/temp_home.hpp"

namespace interact {

using lv::json;

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { lv::LinuxAssetCache::resetInstancesForTests(); }
  ~EngineTest() override { lv::LinuxAssetCache::resetInstancesForTests(); }

  // The engine, created on first use (after the test has set the clock).
  lv::LinuxInteractivity& engine() {
    if (!engine_) {
      engine_ = std::make_unique<lv::LinuxInteractivity>();
      engine_->onLog = [this](const std::string& m, const std::string& level) { logs.emplace_back(m, level); };
      engine_->kioskShowing = [this] { return kiosk; };
      engine_->allowed = [this](const json& item) { return !refused.count(item.value("id", "")); };
      engine_->addListener([this] { ++notifications; });
    }
    return *engine_;
  }
  // Replaces the items and waits for the result.
  bool replace(const json& list) { return lvtest::waitFor(engine().replace(list)); }
  // The id of the item on screen ("" when none).
  std::string shown() {
    const auto& c = engine().current();
    return c ? c->item->value("id", "") : "";
  }
  bool logged(const std::string& message) const {
    for (const auto& [m, level] : logs)
      if (m == message) return true;
    return false;
  }
  void advance(int seconds) { time.advance(std::chrono::seconds(seconds)); }

  lvtest::TempHome home;
  lvtest::VirtualTime time;
  std::unique_ptr<lv::LinuxInteractivity> engine_;
  std::vector<std::pair<std::string, std::string>> logs;
  std::set<std::string> refused;
  bool kiosk = false;
  int notifications = 0;
};

// An item with one trigger of that type.
json item(const std::string& id, const std::string& type = "play", json extra = json::object(),
          json trigger = json::object());

}  // namespace interact
