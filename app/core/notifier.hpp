// Change notification: observers register a callback and are told when the owner changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

namespace lv {

class Notifier {
 public:
  using Listener = std::function<void()>;
  virtual ~Notifier() = default;
  uint64_t addListener(Listener l) {
    uint64_t id = nextId_++;
    listeners_[id] = std::move(l);
    return id;
  }
  void removeListener(uint64_t id) { listeners_.erase(id); }
  void notifyListeners() {
    auto copy = listeners_;  // a listener may add or remove listeners
    for (auto& [id, l] : copy)
      if (listeners_.count(id)) l();
  }
  size_t listenerCount() const { return listeners_.size(); }

 private:
  // Ids are unique in the process: a handle kept from a notifier that was renewed in place
  // cannot remove a listener of the new one.
  inline static std::atomic<uint64_t> nextId_{1};
  std::map<uint64_t, Listener> listeners_;
};

// Removes its listener when destroyed.
class ListenerHandle {
 public:
  ListenerHandle() = default;
  ListenerHandle(Notifier& n, Notifier::Listener l) : n_(&n), id_(n.addListener(std::move(l))) {}
  ListenerHandle(ListenerHandle&& o) noexcept : n_(o.n_), id_(o.id_) { o.n_ = nullptr; }
  ListenerHandle& operator=(ListenerHandle&& o) noexcept {
    reset();
    n_ = o.n_;
    id_ = o.id_;
    o.n_ = nullptr;
    return *this;
  }
  ~ListenerHandle() { reset(); }
  void reset() {
    if (n_) n_->removeListener(id_);
    n_ = nullptr;
  }

 private:
  Notifier* n_ = nullptr;
  uint64_t id_ = 0;
};

}  // namespace lv
