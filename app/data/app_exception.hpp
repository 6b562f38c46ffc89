// Errors of the CMS API client. Text form: "<prefix>..<message>".
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class AppException : public std::runtime_error {
 public:
  AppException(std::string message, std::string prefix)
      : std::runtime_error(prefix + ".." + message), message(std::move(message)), prefix(std::move(prefix)) {}
  std::string message;
  std::string prefix;
};

class FetalException : public AppException {
 public:
  explicit FetalException(std::string message) : AppException(std::move(message), "Error During Communication") {}
};

class BadRequestException : public AppException {
 public:
  explicit BadRequestException(std::string message) : AppException(std::move(message), "Invalid Request") {}
};

class UnAuthException : public AppException {
 public:
  explicit UnAuthException(std::string message) : AppException(std::move(message), "UnAuthorised") {}
};

}  // namespace lv
