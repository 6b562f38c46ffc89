#include "services/linux_interactivity.hpp"

#include <algorithm>

#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "core/worker_then.hpp"
#include "platform/preferences.hpp"
#include "services/linux_interactivity_api.hpp"
#include "services/linux_interactivity_media.hpp"
#include "services/linux_interactivity_names.hpp"

namespace lv {

using namespace std::chrono_literals;

namespace {
constexpr const char* kItemsKey = "linux_interactivity";
constexpr long long kDefaultDurationSeconds = 30;
constexpr long long kMaxDurationSeconds = 86'400;

std::string triggerType(const json& trigger) {
  auto it = trigger.find("trigger_type");
  return it == trigger.end() ? std::string() : toLower(textForm(*it));
}

bool supportedType(const std::string& type) {
  return type == "play" || type == "stop" || type == "enqueue" || type == "enqueue_and_play";
}

std::string displayName(const json& item) {
  auto name = item.find("name");
  if (name != item.end() && !name->is_null()) return textForm(*name);
  return item.value("id", std::string());
}

// The trigger's "duration" as whole seconds (30 when absent, unreadable or below 1).
long long durationSeconds(const json& trigger) {
  auto it = trigger.find("duration");
  if (it == trigger.end()) return kDefaultDurationSeconds;
  auto value = parseStrictInt(textForm(*it));
  if (!value || *value < 1) return kDefaultDurationSeconds;
  return *value;
}
}  // namespace

LinuxInteractivity& LinuxInteractivity::instance() {
  static LinuxInteractivity engine;
  return engine;
}

LinuxInteractivity::LinuxInteractivity() : lastInput_(Clock::instance().now()) {}

LinuxInteractivity::~LinuxInteractivity() = default;

void LinuxInteractivity::log(const std::string& message, const std::string& level) const {
  if (onLog) onLog(message, level);
}

bool LinuxInteractivity::overlay() const { return current_ && memberIsTrue(*current_->item, "play_on_top"); }

// ---------------------------------------------------------------- start

Future<void> LinuxInteractivity::start() {
  if (started_) return readyFuture();
  started_ = true;
  return launch(startTask());
}

Task<void> LinuxInteractivity::startTask() {
  loadItems();
  loadHistory();
  co_await _startLocalApi();
  tickTimer_ = Clock::instance().periodic(1s, [this] { tick(Clock::instance().now()); });
}

void LinuxInteractivity::loadItems() {
  items_.clear();
  auto text = Preferences::instance().getString(kItemsKey);
  auto list = parseJson(text.value_or("[]"));
  std::vector<TriggerItemPtr> loaded;
  bool readable = list && list->is_array();
  for (size_t i = 0; readable && i < list->size(); ++i) {
    readable = (*list)[i].is_object();
    if (readable) loaded.push_back(std::make_shared<json>((*list)[i]));
  }
  // A list with anything else in it is no list: it is removed and the engine starts empty.
  if (readable)
    items_ = std::move(loaded);
  else
    Preferences::instance().removeUnreadable(kItemsKey);
  readNames();
}

void LinuxInteractivity::readNames() {
  names_ = std::make_shared<const LocalApiNames>(items_);
  gaveUpLogged_.clear();
  if (size_t plain = names_->plainOnly())
    log("Trigger names matched as plain text only (too long or too many to read as patterns): " + std::to_string(plain),
        "warning");
}

void LinuxInteractivity::storeItems() const {
  json list = json::array();
  for (const auto& item : items_) list.push_back(*item);
  Preferences::instance().setString(kItemsKey, encodeJson(list));
}

// ---------------------------------------------------------------- replace, prepare

// The list is copied once, into the items; the task checks them.
Future<bool> LinuxInteractivity::replace(const json& list) {
  if (overLong(list)) {
    Completer<bool> refused;
    refused.fail(std::make_exception_ptr(TriggerFormatError(overLongRefusal(list))));
    return refused.future();
  }
  std::vector<TriggerItemPtr> next;
  if (list.is_array()) {
    next.reserve(list.size());
    for (const auto& element : list) next.push_back(std::make_shared<json>(element));
  }
  return launch(replaceTask(list.is_array(), std::move(next)));
}

Task<bool> LinuxInteractivity::replaceTask(bool isList, std::vector<TriggerItemPtr> next) {
  if (!isList) throw TriggerFormatError("Invalid trigger definition");
  for (const auto& item : next)
    if (!item->is_object()) throw TriggerFormatError("Invalid trigger definition");
  if (next.size() > kMaxItems) throw TriggerFormatError("Too many triggers");
  for (const auto& item : next) {
    auto id = item->find("id");
    auto triggers = item->find("triggers");
    if (id == item->end() || !id->is_string() || triggers == item->end() || !triggers->is_array())
      throw TriggerFormatError("Invalid trigger definition");
    for (const auto& trigger : *triggers) {
      if (!trigger.is_object()) throw TriggerFormatError("Invalid trigger definition");
      if (!supportedType(triggerType(trigger))) throw TriggerFormatError("Unsupported trigger action");
    }
  }
  // Counted only once the list is taken: a refused list leaves the answer of the one before it.
  const long long generation = ++replaceGeneration_;
  items_ = std::move(next);
  readNames();
  queue_.clear();
  if (current_) finish();
  storeItems();
  bool ready = co_await prepareMedia();
  co_return ready && replaceGeneration_ == generation;
}

const char* LinuxInteractivity::overLongRefusal(const json& list) {
  const bool allObjects = std::all_of(list.begin(), list.end(), [](const json& item) { return item.is_object(); });
  return allObjects ? "Too many triggers" : "Invalid trigger definition";
}

Future<void> LinuxInteractivity::refuseOverLong(json list) {
  Completer<void> refused;
  auto taken = std::make_shared<json>(std::move(list));
  auto error = std::make_shared<const char*>(nullptr);
  runOnWorkerThen(
      [taken, error]() mutable {
        *error = overLongRefusal(*taken);
        taken.reset();  // the last holder: the list is let go of here, off the main loop
      },
      [refused, error]() mutable { refused.fail(std::make_exception_ptr(TriggerFormatError(*error))); });
  return refused.future();
}

Future<bool> LinuxInteractivity::prepareMedia() { return launch(prepareTask()); }

Task<bool> LinuxInteractivity::prepareTask() {
  // The items stay alive through this copy even when a replace takes new ones meanwhile.
  std::vector<TriggerItemPtr> items = items_;
  bool ready = co_await prepareTriggerMedia(items);
  storeItems();
  co_return ready;
}

// ---------------------------------------------------------------- firing

TriggerItemPtr LinuxInteractivity::findItem(const std::string& id) const {
  for (const auto& item : items_) {
    auto it = item->find("id");
    if (it == item->end() || !it->is_string() || it->get<std::string>() != id) continue;
    if (memberIsTrue(*item, "pause")) continue;
    if (!allowed(*item)) continue;
    return item;
  }
  return nullptr;
}

bool LinuxInteractivity::activate(const std::string& id, const std::string& source) {
  TriggerItemPtr item = findItem(id);
  if (!item) return false;
  if (source == "on_demand" && !memberIsTrue(*item, "on_demand")) return false;
  if (kioskShowing() && !(source == kLocalApiSource && memberIsTrue(*item, "play_on_top"))) {
    if (source == "on_demand" || source == kLocalApiSource)
      log("Trigger " + displayName(*item) + " not played: a kiosk campaign is showing on this screen", "warning");
    return false;
  }
  auto triggers = item->find("triggers");
  if (triggers == item->end() || !triggers->is_array() || triggers->empty()) return false;
  json trigger = (*triggers)[0];
  if (!trigger.is_object()) return false;
  if (triggerMediaWaiting(trigger)) {
    log("Trigger media waiting for download", "warning");
    return false;
  }
  const std::string type = triggerType(trigger);
  log("Interactivity " + displayName(*item) + ": " + source + " (" + type + ")", "info");
  if (type == "stop") {
    queue_.clear();
    finish();
    return true;
  }
  auto entry = std::make_shared<const TriggerEntry>(TriggerEntry{item, std::move(trigger)});
  if (type == "enqueue" || (type == "enqueue_and_play" && current_)) {
    if (queue_.size() < kMaxQueue) queue_.push_back(std::move(entry));
    return true;
  }
  show(std::move(entry));
  return true;
}

void LinuxInteractivity::show(TriggerEntryPtr entry) {
  // A full-screen entry that waited in the queue while a kiosk campaign came up is dropped like
  // the one on screen would have been: it never covers the kiosk page.
  const bool fullScreenOverKiosk = !memberIsTrue(*entry->item, "play_on_top") && kioskShowing();
  if (fullScreenOverKiosk || !allowed(json(*entry->item))) {
    finish();
    return;
  }
  durationTimer_.reset();
  current_ = std::move(entry);
  if (!memberIsTrue(current_->trigger, "playing_loop")) {
    long long seconds = std::clamp(durationSeconds(current_->trigger), 1LL, kMaxDurationSeconds);
    durationTimer_ = Clock::instance().oneShot(std::chrono::seconds(seconds), [this] { finish(); });
  }
  notifyListeners();
}

void LinuxInteractivity::finish() {
  durationTimer_.reset();
  current_.reset();
  if (!queue_.empty()) {
    TriggerEntryPtr next = std::move(queue_.front());
    queue_.pop_front();
    show(std::move(next));
    return;
  }
  notifyListeners();
}

void LinuxInteractivity::boundary() {
  if (current_ || queue_.empty()) return;
  TriggerEntryPtr next = std::move(queue_.front());
  queue_.pop_front();
  show(std::move(next));
}

void LinuxInteractivity::yieldToKiosk() {
  if (!current_ || overlay()) return;
  queue_.clear();
  finish();
}

}  // namespace lv
