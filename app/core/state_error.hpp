// An error of the "bad state" kind: a refusal or failed check, whose text form (what()) is
// "Bad state: " followed by the message.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class StateError : public std::runtime_error {
 public:
  explicit StateError(const std::string& message) : std::runtime_error("Bad state: " + message), message_(message) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace lv
