#include "services/linux_pop.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "core/crypto.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "core/spread.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {
// The type of the exception being handled, as the source names it.
std::string currentErrorTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "unknown";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}
}  // namespace

LinuxPop& LinuxPop::instance() {
  static LinuxPop pop;
  return pop;
}

LinuxPop::~LinuxPop() {
  if (runTimer_) runTimer_->cancel();
}

Future<void> LinuxPop::start(IsConnected isConnected, const std::string& playerCode, Publish publish) {
  apiBase_ = apiBaseUrl();
  playerCode_ = playerCode;
  publish_ = std::move(publish);
  isConnected_ = std::move(isConnected);
  stateDir_ = joinPath(Paths::get().stateDir, "pop");
  ++starts_;
  Future<void> loading = launch(_load());
  // The first run 5 s after the start, plus a random part of the period between runs: players
  // started together would otherwise post to the CMS together at every run.
  loading.onDone([this] { _schedule(kFirstRunDelayMs + spreadOffset(Millis(kRunIntervalMs)).count()); });
  return loading;
}

Future<void> LinuxPop::record(PopPlay play) {
  if (play.contentId.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return readyFuture();
  return launch(_record(std::move(play)));
}

Task<void> LinuxPop::_record(PopPlay play) {
  co_await _load();
  queue_.record(play, [this] { return _newId(); });
  co_await _persist();
}

Task<void> LinuxPop::_load() {
  if (loaded_ || stateDir_.empty()) co_return;
  // Reading is synchronous, so no other call can see a half-done load.
  if (auto stored = _readJson("queue.json"); stored && stored->is_array()) {
    std::vector<PopEntry> entries;
    for (const json& element : *stored)
      if (auto entry = PopEntry::fromJson(element)) entries.push_back(std::move(*entry));
    queue_.prepend(std::move(entries));
  }
  if (auto stored = _readJson("key.json"); stored && stored->is_object()) {
    auto code = stored->find("player_code");
    auto key = stored->find("key");
    if (code != stored->end() && code->is_string() && code->get<std::string>() == playerCode_ && key != stored->end()) {
      std::string text = textForm(*key);
      if (PopSigning::isValidKey(text)) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        key_ = text;
      }
    }
  }
  loaded_ = true;
}

Task<void> LinuxPop::_persist() {
  // Before start there is no folder to write to: plays recorded then would each build the whole
  // queue's text for nothing, which grows with the square of the plays waiting.
  if (stateDir_.empty()) co_return;
  ordered_json all = ordered_json::array();
  for (const PopEntry& e : queue_.entries()) all.push_back(e.toJson());
  co_await _writeJson("queue.json", std::move(all));
}

std::optional<json> LinuxPop::_readJson(const std::string& name) const {
  if (stateDir_.empty()) return std::nullopt;
  auto text = readFileText(joinPath(stateDir_, name));
  if (!text) return std::nullopt;
  return parseJson(*text);
}

Task<void> LinuxPop::_writeJson(std::string name, ordered_json value) {
  if (stateDir_.empty()) co_return;
  try {
    co_await writer_.writeText(joinPath(stateDir_, name), encodeJson(value));
  } catch (...) {
    // The type alone leaves a full disk and a missing folder looking alike: the cause follows it.
    std::cerr << "Lumenvia proof-of-play persistence failed: " << currentErrorTypeName() << ": "
              << describeError(std::current_exception()) << std::endl;
  }
}

std::string LinuxPop::_newId() const {
  std::string b = randomBytes(16);
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  std::string hex = toHex(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace lv
