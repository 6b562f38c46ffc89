#include "models/compaign_nesting.hpp"

#include <iostream>

namespace lv {

namespace {
// Per thread: a campaign message may be read on a worker while the main loop normalises another.
thread_local int operationDepth = 0;
thread_local bool cutLogged = false;
thread_local int nestingDepth = 0;
thread_local CompositionLogCapture* compositionLogCapture = nullptr;

// `value` is a list or an object at `level`. Texts and numbers, most of a message, are passed
// over in place, and the members are taken from their containers directly.
bool deeper(const ordered_json& value, size_t level, size_t limit) {
  if (level > limit) return true;
  if (value.is_array()) {
    for (const auto& child : value.get_ref<const ordered_json::array_t&>())
      if (child.is_structured() && deeper(child, level + 1, limit)) return true;
    return false;
  }
  for (const auto& member : value.get_ref<const ordered_json::object_t&>())
    if (member.second.is_structured() && deeper(member.second, level + 1, limit)) return true;
  return false;
}

ordered_json cut(const ordered_json& value, size_t level, size_t limit) {
  if (!value.is_structured()) return value;
  if (level > limit) return nullptr;
  if (value.is_array()) {
    ordered_json out = ordered_json::array();
    for (const auto& child : value) out.push_back(cut(child, level + 1, limit));
    return out;
  }
  ordered_json out = ordered_json::object();
  for (const auto& [key, child] : value.items()) out[key] = cut(child, level + 1, limit);
  return out;
}
}  // namespace

bool jsonDeeperThan(const ordered_json& value, size_t limit) {
  return value.is_structured() && deeper(value, 1, limit);
}

ordered_json cutJsonDepth(const ordered_json& value, size_t limit) { return cut(value, 1, limit); }

const ordered_json& boundedMessage(const ordered_json& message, ordered_json& storage) {
  if (!jsonDeeperThan(message, kMaxMessageDepth)) return message;
  NestingOperation::logCut("[Composition] Message nested deeper than " + std::to_string(kMaxMessageDepth) +
                           " levels; the deeper values are ignored");
  storage = cutJsonDepth(message, kMaxMessageDepth);
  return storage;
}

void compositionLog(const std::string& line) {
  if (compositionLogCapture)
    compositionLogCapture->lines.push_back(line);
  else
    std::cout << line << std::endl;
}

CompositionLogCapture::CompositionLogCapture() { compositionLogCapture = this; }
CompositionLogCapture::~CompositionLogCapture() { compositionLogCapture = nullptr; }

NestingOperation::NestingOperation() {
  if (operationDepth++ == 0) cutLogged = false;
}
NestingOperation::~NestingOperation() { --operationDepth; }

void NestingOperation::logCut(const std::string& line) {
  if (operationDepth > 0 && cutLogged) return;
  cutLogged = true;
  compositionLog(line);
}

NestingScope::NestingScope() { ++nestingDepth; }
NestingScope::~NestingScope() { --nestingDepth; }
bool NestingScope::tooDeep() const { return nestingDepth > kMaxCompositionDepth; }
int NestingScope::current() { return nestingDepth; }

}  // namespace lv
