#include "core/task.hpp"

#include <cstdio>
#include <stdexcept>

namespace lv {
namespace {
UncaughtErrorHandler& handlerSlot() {
  static UncaughtErrorHandler h;
  return h;
}
}  // namespace

void setUncaughtErrorHandler(UncaughtErrorHandler handler) { handlerSlot() = std::move(handler); }

std::string describeError(std::exception_ptr error) {
  if (!error) return "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
    return "unknown error";
  }
}

void reportUncaughtError(std::exception_ptr error, const std::string& where) {
  std::string text = describeError(error);
  std::string stack = where.empty() ? std::string("<no stack>") : "at " + where;
  auto& h = handlerSlot();
  if (h) {
    try {
      h(text, stack);
      return;
    } catch (...) {
    }
  }
  std::fprintf(stderr, "uncaught: %s\n%s\n", text.c_str(), stack.c_str());
}

}  // namespace lv
