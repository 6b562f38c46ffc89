#include "services/linux_interactivity.hpp"

#include <stdexcept>

#include "core/text.hpp"
#include "platform/preferences.hpp"

namespace lv {

LinuxInteractivity& LinuxInteractivity::instance() {
  static LinuxInteractivity i;
  return i;
}

bool LinuxInteractivity::key(const std::string&) { return false; }

Future<bool> LinuxInteractivity::replace(const json& entries) {
  if (!entries.is_array()) throw std::invalid_argument("Invalid trigger definition");
  if (entries.size() > 1000) throw std::invalid_argument("Too many triggers");
  for (auto& e : entries) {
    if (!e.is_object() || !e.contains("id") || !e["id"].is_string() || !e.contains("triggers") ||
        !e["triggers"].is_array())
      throw std::invalid_argument("Invalid trigger definition");
    for (auto& t : e["triggers"]) {
      std::string type = t.is_object() && t.contains("trigger_type") && t["trigger_type"].is_string()
                             ? toLower(t["trigger_type"].get<std::string>())
                             : "";
      if (type != "play" && type != "stop" && type != "enqueue" && type != "enqueue_and_play")
        throw std::invalid_argument("Unsupported trigger action");
    }
  }
  ++generation_;
  entries_ = entries;
  current.reset();
  overlay = false;
  Preferences::instance().setString("linux_interactivity", entries_.dump());
  notifyListeners();
  return readyFuture(true);
}

Future<bool> LinuxInteractivity::prepareMedia() { return readyFuture(true); }

bool LinuxInteractivity::activate(const std::string&, const std::string&) { return false; }

int LinuxInteractivity::triggerLocalApi(const std::string&) { return 0; }

Future<void> LinuxInteractivity::start() {
  if (!started_) started_ = readyFuture();
  return *started_;
}

void LinuxInteractivity::yieldToKiosk() {
  if (!current || overlay) return;
  current.reset();
  notifyListeners();
}

}  // namespace lv
