// Error kinds of the device settings: each carries the bare message and reads, as a whole,
// the way it is reported back to the CMS in a key's result.
#pragma once

#include <stdexcept>
#include <string>

#include "core/state_error.hpp"  // a command, download or display lookup that failed: "Bad state: <message>"

namespace lv {

// A value that is not acceptable: "FormatException: <message>".
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& message) : std::runtime_error("FormatException: " + message), message(message) {}
  std::string message;
};

// A value of the wrong kind: "TypeError: <message>".
class ValueTypeError : public std::runtime_error {
 public:
  explicit ValueTypeError(const std::string& message) : std::runtime_error("TypeError: " + message), message(message) {}
  std::string message;
};

// Something this device cannot do; the message is the refusal text itself.
class UnsupportedError : public std::runtime_error {
 public:
  explicit UnsupportedError(const std::string& message) : std::runtime_error(message), message(message) {}
  std::string message;
};

// A program that ran past its time limit (it was killed).
class CommandTimeout : public std::runtime_error {
 public:
  explicit CommandTimeout(const std::string& message) : std::runtime_error("TimeoutException: " + message) {}
};

// A setting that needs an X11 output that is not there yet; the value is kept as pending.
class WaitingForScreen : public std::runtime_error {
 public:
  explicit WaitingForScreen(const std::string& message) : std::runtime_error(message), message(message) {}
  std::string message;
};

}  // namespace lv
