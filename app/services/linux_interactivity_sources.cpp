// The trigger sources of the engine (touch regions, keys, specific and recurring times, idle
// time, firing by name) and the fired history that keeps a timed trigger from firing twice in
// its window, also across a restart.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "core/time_format.hpp"
#include "platform/preferences.hpp"
#include "services/linux_interactivity.hpp"
#include "services/linux_interactivity_names.hpp"

namespace lv {

namespace {
constexpr const char* kHistoryKey = "linux_trigger_fired";
// The history in memory keeps more than the stored newest keys, so a tick that adds many keys
// at once never forgets one that is still inside its window.
constexpr size_t kHistoryInMemory = 10'000;
constexpr double kMaxResolution = 8192;

std::string idOf(const json& item) {
  auto it = item.find("id");
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A number of a region or item: absent (or null) gives the fallback; anything but a number is
// an error.
double regionNumber(const json& map, const char* key, double fallback) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return fallback;
  if (!it->is_number()) throw std::runtime_error(std::string("touch region value \"") + key + "\" is not a number");
  return it->get<double>();
}

TouchRect regionRect(const json& item, const json& region, double width, double height) {
  if (memberIsTrue(region, "any_region")) return {0, 0, width, height};
  auto relative = region.find("relative");
  if (relative != region.end() && relative->is_object()) {
    auto fraction = [&](const char* key) {
      auto it = relative->find(key);
      if (it == relative->end() || !it->is_number())
        throw std::runtime_error(std::string("relative touch region lacks \"") + key + "\"");
      return it->get<double>();
    };
    return {fraction("x") * width, fraction("y") * height, fraction("width") * width, fraction("height") * height};
  }
  const double rw = std::clamp(regionNumber(item, "resolution_width", width), 1.0, kMaxResolution);
  const double rh = std::clamp(regionNumber(item, "resolution_height", height), 1.0, kMaxResolution);
  return {regionNumber(region, "x", 0) * width / rw, regionNumber(region, "y", 0) * height / rh,
          regionNumber(region, "width", 0) * width / rw, regionNumber(region, "height", 0) * height / rh};
}

std::string normaliseKey(const std::string& label) {
  if (label == " ") return "space";
  std::string out;
  for (char c : toLower(label))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  return out;
}

// Every restriction of the groups, a group's own before those of its nested groups.
void collectRestrictions(const json& groups, std::vector<const json*>& out) {
  if (!groups.is_array()) return;
  for (const auto& group : groups) {
    if (!group.is_object()) continue;
    for (const auto& restriction : memberList(group, "restrictions"))
      if (restriction.is_object()) out.push_back(&restriction);
    collectRestrictions(memberList(group, "groups"), out);
  }
}

bool recurringDue(const std::string& op, const LocalParts& now) {
  if (now.second > 1) return false;
  if (op == "every-minute") return true;
  if (op == "every-hour") return now.minute == 0;
  if (op == "every-day") return now.hour == 0 && now.minute == 0;
  if (op == "every-week") return now.weekday == 0 && now.hour == 0 && now.minute == 0;
  return false;
}
}  // namespace

void LinuxInteractivity::input() { lastInput_ = Clock::instance().now(); }

// ---------------------------------------------------------------- touch

bool LinuxInteractivity::touch(double x, double y, double width, double height) {
  input();
  if (width <= 0 || height <= 0) return false;
  const std::vector<TriggerItemPtr> items = items_;
  for (const auto& item : items) {
    if (!memberIsTrue(*item, "touch_region")) continue;
    for (const auto& region : memberList(*item, "control")) {
      if (!region.is_object()) continue;
      bool hit = memberIsTrue(region, "any_region");
      if (!hit) {
        const TouchRect r = regionRect(*item, region, width, height);
        hit = r[0] <= x && x < r[0] + r[2] && r[1] <= y && y < r[1] + r[3];
      }
      if (hit && activate(idOf(*item), "touch")) return true;
    }
  }
  return false;
}

std::vector<TouchRect> LinuxInteractivity::captureRegions(double width, double height) const {
  std::vector<TouchRect> out;
  if (kioskShowing()) return out;
  for (const auto& item : items_) {
    if (!memberIsTrue(*item, "touch_region") || memberIsTrue(*item, "propagate") || memberIsTrue(*item, "pause")) continue;
    if (!allowed(*item)) continue;
    for (const auto& region : memberList(*item, "control")) {
      if (!region.is_object()) continue;
      const TouchRect r = regionRect(*item, region, width, height);
      if (memberIsTrue(region, "any_region") || (r[2] > 0 && r[3] > 0)) out.push_back(r);
    }
  }
  return out;
}

// ---------------------------------------------------------------- keys

bool LinuxInteractivity::key(const std::string& label) {
  input();
  const std::string pressed = normaliseKey(label);
  const std::vector<TriggerItemPtr> items = items_;
  for (const auto& item : items) {
    const json& names = memberList(*item, "key_press");
    // A name made only of signs normalises to nothing and names no key.
    bool named = !pressed.empty() && std::any_of(names.begin(), names.end(), [&](const json& name) {
      return normaliseKey(textForm(name)) == pressed;
    });
    if (!named || !activate(idOf(*item), "key")) continue;
    return !memberIsTrue(*item, "propagate");
  }
  return false;
}

// ---------------------------------------------------------------- the tick

void LinuxInteractivity::tick(WallTime now) {
  if (current_ && !allowed(json(*current_->item))) finish();
  const LocalParts local = localParts(now);
  const std::vector<TriggerItemPtr> items = items_;
  for (const auto& item : items) {
    const std::string id = idOf(*item);
    for (const auto& element : memberList(*item, "specific_time")) {
      const std::string text = textForm(element);
      auto at = parseIsoDateTime(text);
      if (!at || now < *at) continue;
      if (std::chrono::duration_cast<std::chrono::seconds>(now - *at).count() >= 2) continue;
      const std::string key = id + ":" + text;
      if (remembered(key)) continue;
      remember(key);
      activate(id, "specific_time");
      storeHistory();
    }

    std::vector<const json*> restrictions;
    collectRestrictions(memberList(*item, "restriction_groups"), restrictions);
    for (const json* restriction : restrictions) {
      auto type = restriction->find("type");
      if (type == restriction->end() || toLower(textForm(*type)) != "time") continue;
      auto opValue = restriction->find("operator");
      std::string op = opValue == restriction->end() ? std::string() : toLower(textForm(*opValue));
      std::replace(op.begin(), op.end(), '_', '-');
      if (!recurringDue(op, local)) continue;
      const std::string key = id + ":" + op + ":" + std::to_string(local.year) + "-" + std::to_string(local.month) +
                              "-" + std::to_string(local.day) + "-" + std::to_string(local.hour) + "-" +
                              std::to_string(local.minute);
      if (remembered(key)) continue;
      remember(key);
      activate(id, "recurring");
      storeHistory();
    }

    auto timeout = item->find("interactivity_timeout");
    long long idleSeconds = timeout != item->end() && timeout->is_number()
                                ? static_cast<long long>(std::trunc(timeout->get<double>()))
                                : 0;
    if (idleSeconds <= 0) continue;
    if (std::chrono::duration_cast<std::chrono::seconds>(now - lastInput_).count() < idleSeconds) continue;
    lastInput_ = now;
    if (!current_)
      activate(id, "idle");
    else
      finish();
  }
}

// ---------------------------------------------------------------- by name

int LinuxInteractivity::triggerLocalApi(const std::string& rawName) {
  const std::string name = trim(rawName);
  if (name.empty() || name.size() > kMaxTriggerName) return 0;
  int fired = 0;
  const std::vector<TriggerItemPtr> items = items_;
  const std::shared_ptr<const LocalApiNames> names = names_ ? names_ : std::make_shared<const LocalApiNames>(items);
  LocalApiNames::Call call;
  for (const auto& item : items) {
    if (!names->matches(*item, name, call) || !activate(idOf(*item), kLocalApiSource)) continue;
    ++fired;
    if (!memberIsTrue(*item, "propagate")) break;
  }
  // A CMS operator learns once per item list which pattern takes too long to be matched.
  for (const std::string& pattern : call.gaveUp)
    if (gaveUpLogged_.insert(pattern).second)
      log("Trigger name pattern gave up matching (too much backtracking): " + pattern, "warning");
  return fired;
}

bool LinuxInteractivity::localApiMatches(const std::string& pattern, const std::string& name) {
  return LocalApiNames::matchesOnce(pattern, name);
}

// ---------------------------------------------------------------- fired history

void LinuxInteractivity::remember(const std::string& key) {
  if (!firedSet_.insert(key).second) return;
  firedOrder_.push_back(key);
  while (firedOrder_.size() > kHistoryInMemory) {
    firedSet_.erase(firedOrder_.front());
    firedOrder_.pop_front();
  }
}

void LinuxInteractivity::storeHistory() const {
  std::vector<std::string> newestFirst;
  for (auto it = firedOrder_.rbegin(); it != firedOrder_.rend() && newestFirst.size() < kStoredHistory; ++it)
    newestFirst.push_back(*it);
  Preferences::instance().setStringList(kHistoryKey, newestFirst);
}

void LinuxInteractivity::loadHistory() {
  auto stored = Preferences::instance().getStringList(kHistoryKey);
  if (!stored) return;
  for (auto it = stored->rbegin(); it != stored->rend(); ++it) remember(*it);
}

}  // namespace lv
