// The one process-wide instance of a service, which tests may start afresh. Renewal keeps the
// storage: work still suspended on the old state resumes on live memory, where the service's
// own tokens tell it to stop, instead of on a freed object.
#pragma once

#include <memory>

namespace lv {

template <typename T>
struct BuildByDefault {
  T operator()() const { return T(); }
};

// Make: a stateless callable that returns a new T (a service whose constructor takes arguments
// reads them there, afresh at every build); the result is built in place, never moved.
template <typename T, typename Make = BuildByDefault<T>>
class RenewableInstance {
 public:
  // The instance, built on first use; after renew(), built afresh once more on the first use,
  // so that what its constructor reads (paths, the clock) is read then, as for a new one.
  T& get() {
    if (!object_) {
      object_.reset(new T(Make{}()));
    } else if (renewDue_) {
      rebuild();
    }
    renewDue_ = false;
    return *object_;
  }

  // Ends the current state at once (its timers, servers and tokens) and starts a fresh one in
  // the same storage.
  void renew() {
    if (!object_) return;
    rebuild();
    renewDue_ = true;
  }

 private:
  void rebuild() {
    T* at = object_.get();
    std::destroy_at(at);
    ::new (static_cast<void*>(at)) T(Make{}());  // the services' constructors do not throw
  }

  std::unique_ptr<T> object_;
  bool renewDue_ = false;
};

}  // namespace lv
