#include "cms_sim/scripted_answer.hpp"

#include "cms_sim/request_log.hpp"

namespace lvsim {

ScriptedAnswer ScriptedAnswer::reply(int status, std::string body, int times) {
  ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.times = times;
  return a;
}

ScriptedAnswer ScriptedAnswer::shared(int status, std::string body, int times) {
  ScriptedAnswer a = reply(status, {}, times);
  a.sharedBody = std::make_shared<const std::string>(std::move(body));
  return a;
}

ScriptedAnswer ScriptedAnswer::json(int status, const nlohmann::json& body, int times) {
  return reply(status, body.dump(), times);
}

ScriptedAnswer ScriptedAnswer::stalled(int times) {
  ScriptedAnswer a;
  a.stall = true;
  a.times = times;
  return a;
}

ScriptedAnswer ScriptedAnswer::dropped(int times) {
  ScriptedAnswer a;
  a.drop = true;
  a.times = times;
  return a;
}

ScriptedAnswer ScriptedAnswer::delayed(int ms, int times) {
  ScriptedAnswer a;
  a.status = 0;
  a.delayMs = ms;
  a.times = times;
  return a;
}

std::string ScriptBook::normalize(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return std::string(kApiPrefix) + path;
}

void ScriptBook::add(const std::string& path, ScriptedAnswer answer) {
  if (answer.times == 0) return;
  byPath_[normalize(path)].push_back(std::move(answer));
}

std::optional<ScriptedAnswer> ScriptBook::take(const std::string& fullPath, const std::string& method) {
  auto it = byPath_.find(fullPath);
  if (it == byPath_.end()) return std::nullopt;
  auto& queue = it->second;
  for (auto a = queue.begin(); a != queue.end(); ++a) {
    if (!a->method.empty() && a->method != method) continue;
    ScriptedAnswer out = *a;
    if (a->times > 0 && --a->times == 0) queue.erase(a);
    if (queue.empty()) byPath_.erase(it);
    return out;
  }
  return std::nullopt;
}

void ScriptBook::clear(const std::string& path) {
  if (path.empty())
    byPath_.clear();
  else
    byPath_.erase(normalize(path));
}

size_t ScriptBook::pending(const std::string& path) const {
  auto it = byPath_.find(normalize(path));
  return it == byPath_.end() ? 0 : it->second.size();
}

}  // namespace lvsim
