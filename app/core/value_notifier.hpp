// A value whose listeners are told when it changes (not when it is set to the same value).
#pragma once

#include <utility>

#include "core/notifier.hpp"

namespace lv {

template <typename T>
class ValueNotifier : public Notifier {
 public:
  explicit ValueNotifier(T initial = T{}) : value_(std::move(initial)) {}
  const T& value() const { return value_; }
  void set(T v) {
    if (v == value_) return;
    value_ = std::move(v);
    notifyListeners();
  }

 private:
  T value_;
};

}  // namespace lv
