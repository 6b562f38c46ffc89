// The interactivity trigger engine: the trigger items the CMS publishes, the one trigger entry on
// screen and the entries waiting for their turn, and the sources that fire items (touch regions,
// keys, specific and recurring times, idle time, names from local programs and pages).
//
// An item is a JSON object kept as the CMS sent it (its "mediaUrl"s replaced by local files once
// prepared). Firing an item takes its first trigger: "play" shows it at once, "enqueue" waits for
// the entry on screen to end (or, with nothing on screen, for the signage to finish its current
// media item), "enqueue_and_play" shows it when nothing is on screen and else waits, "stop"
// empties the queue and ends the entry on screen. The engine notifies its listeners whenever the
// entry on screen changes.
//
// The player model installs the hooks (allowed, kioskShowing, onLog) before start().
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/text.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/notifier.hpp"
#include "core/task.hpp"

namespace lv {

struct HttpRequestHead;
struct HttpReply;
class LocalApiNames;

// A trigger definition the engine refuses ("Too many triggers", "Invalid trigger definition",
// "Unsupported trigger action").
class TriggerFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TriggerItemPtr = std::shared_ptr<json>;

// One trigger on screen or waiting: the item (shared with the item list) and a copy of its first
// trigger. Each firing makes a new entry, so its address tells two firings of one item apart.
struct TriggerEntry {
  TriggerItemPtr item;
  json trigger;
};
using TriggerEntryPtr = std::shared_ptr<const TriggerEntry>;

// A touch rectangle in the surface's pixels: left, top, width, height.
using TouchRect = std::array<double, 4>;

class LinuxInteractivity : public Notifier {
 public:
  using LogSink = std::function<void(const std::string& message, const std::string& level)>;

  static LinuxInteractivity& instance();
  LinuxInteractivity();
  ~LinuxInteractivity() override;

  // ---- hooks
  std::function<bool(const json& item)> allowed = [](const json&) { return true; };
  std::function<bool()> kioskShowing = [] { return false; };
  LogSink onLog;  // levels "info" and "warning"; unset: nothing is logged

  // ---- ports of the loopback servers (fixed in the player; tests pick free ones, 0 = any)
  int apiPort = 1999;
  int compatPort = 5544;

  // Once: loads the stored items and fired history, starts the loopback servers, then the
  // 1-second tick.
  Future<void> start();
  // Validates and takes a new item list (a future already failed with TriggerFormatError when
  // it is refused, nothing changed), ends the entry on screen and prepares the media: true when
  // every medium is ready and no later list was taken meanwhile.
  Future<bool> replace(const json& list);
  // A list longer than kMaxItems, refused whole without a copy of any element: "Invalid trigger
  // definition" when one of its elements is not an object, else "Too many triggers". That look
  // at every element, and letting the list go, run on a worker thread; the future fails after.
  static Future<void> refuseOverLong(json list);
  static bool overLong(const json& list) { return list.is_array() && list.size() > kMaxItems; }
  // Downloads the media of the items through the trigger cache: true when every medium got a
  // local file; false when the download policy held one back; fails when a download fails.
  Future<bool> prepareMedia();
  // Fires the first unpaused, allowed item with that id; true when it was shown, queued or a
  // stop was carried out.
  bool activate(const std::string& id, const std::string& source = "on_demand");
  // A signage media item ended: with nothing on screen the first waiting entry shows.
  void boundary();
  // Ends the entry on screen; the first waiting entry shows.
  void finish();
  // A kiosk campaign started showing: a full-screen entry ends (with its queue).
  void yieldToKiosk();

  const TriggerEntryPtr& current() const { return current_; }
  // An entry is on screen and its item has "play_on_top": true.
  bool overlay() const;
  const std::vector<TriggerItemPtr>& items() const { return items_; }
  size_t queueLength() const { return queue_.size(); }

  // ---- sources
  // A pointer-down at (x, y) on a surface of that size; true when an item fired.
  bool touch(double x, double y, double width, double height);
  // Where taps must not reach the content below, on a surface of that size.
  std::vector<TouchRect> captureRegions(double width, double height) const;
  // A key-down with that label; true when the key is consumed.
  bool key(const std::string& label);
  // Specific times, recurring times and idle time at `now` (called every second).
  void tick(WallTime now);
  // Fires the items whose "local_api" names match (port 5544 and the page SDK); the number
  // fired. A name longer than kMaxTriggerName bytes fires nothing.
  int triggerLocalApi(const std::string& name);
  static bool localApiMatches(const std::string& pattern, const std::string& name);
  // Touch or key activity now.
  void input();

  // The fired history, oldest first.
  const std::deque<std::string>& firedKeys() const { return firedOrder_; }
  // The ports the loopback servers listen on (0 while one is off).
  int listeningApiPort() const { return listeningApiPort_; }
  int listeningCompatPort() const { return listeningCompatPort_; }
  const std::string& apiToken() const { return apiToken_; }

  // The source of every firing by name (both loopback servers and the page SDK): the one
  // source whose items marked "play_on_top" may still play over a kiosk campaign.
  static constexpr const char* kLocalApiSource = "local_api";
  static constexpr size_t kMaxTriggerName = 256;

  static constexpr size_t kMaxItems = 1000;
  static constexpr size_t kMaxQueue = 100;
  static constexpr size_t kStoredHistory = 1000;

 private:
  Task<void> startTask();
  Task<bool> replaceTask(bool isList, std::vector<TriggerItemPtr> next);
  static const char* overLongRefusal(const json& list);
  Task<bool> prepareTask();
  void show(TriggerEntryPtr entry);
  void log(const std::string& message, const std::string& level) const;
  TriggerItemPtr findItem(const std::string& id) const;
  void loadItems();
  void storeItems() const;
  // The items' "local_api" names read anew (after every change of the items).
  void readNames();

  // fired history
  void loadHistory();
  bool remembered(const std::string& key) const { return firedSet_.count(key) > 0; }
  void remember(const std::string& key);
  void storeHistory() const;

  // loopback servers (linux_interactivity_api.cpp)
  struct Servers;
  Task<void> _startLocalApi();
  Task<void> _startCompatApi();
  Task<void> _bindApi();
  Task<void> _retryUnboundPorts();
  void _sayUnavailableOnce(bool& said, const std::string& message) const;
  Task<void> prepareToken();
  std::optional<HttpReply> screenApi(const HttpRequestHead& head) const;
  HttpReply serveApi(const HttpRequestHead& head);
  std::optional<HttpReply> screenCompat(const HttpRequestHead& head) const;
  HttpReply serveCompat(const HttpRequestHead& head);

  std::vector<TriggerItemPtr> items_;
  std::shared_ptr<const LocalApiNames> names_;
  std::unordered_set<std::string> gaveUpLogged_;  // names whose match gave up, told once per list
  TriggerEntryPtr current_;
  std::deque<TriggerEntryPtr> queue_;
  std::unique_ptr<Servers> servers_;
  std::string apiToken_;
  TimerPtr tickTimer_;
  TimerPtr durationTimer_;
  WallTime lastInput_;
  std::deque<std::string> firedOrder_;
  std::unordered_set<std::string> firedSet_;
  long long replaceGeneration_ = 0;
  bool started_ = false;
  int listeningApiPort_ = 0;
  int listeningCompatPort_ = 0;
};


}  // namespace lv
