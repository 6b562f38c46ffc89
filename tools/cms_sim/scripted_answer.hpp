// Answers that a test or the demo puts in front of a path: a status and body, a delay, a stall
// that never answers, or a dropped connection. They are used in order, each for `times`
// requests, before the simulator's own behaviour for that path comes back.
#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lvsim {

struct ScriptedAnswer {
  int status = 200;  // 0: the simulator's own answer, after delayMs
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  int delayMs = 0;     // wait before answering
  bool stall = false;  // never answer (until the simulator stops)
  bool drop = false;   // close the connection without an answer
  // When set, the body in place of `body`, handed to every request it answers without a copy
  // (for bodies of many MiB).
  std::shared_ptr<const std::string> sharedBody;
  // When set: a body of this many filler bytes under its Content-Length in place of `body`,
  // sent as fast as the client reads it.
  long long fillerBytes = -1;
  int times = 1;       // requests it answers; -1: all from now on
  std::string method;  // empty: any method

  static ScriptedAnswer reply(int status, std::string body = {}, int times = 1);
  static ScriptedAnswer json(int status, const nlohmann::json& body, int times = 1);
  static ScriptedAnswer shared(int status, std::string body, int times = 1);
  static ScriptedAnswer stalled(int times = 1);
  static ScriptedAnswer dropped(int times = 1);
  // The simulator's own answer, ms later.
  static ScriptedAnswer delayed(int ms, int times = 1);
};

class ScriptBook {
 public:
  // path: relative to the API base ("player/connection/") or absolute ("/media/clip.mp4").
  void add(const std::string& path, ScriptedAnswer answer);
  // The next answer for a request, consuming one use of it.
  std::optional<ScriptedAnswer> take(const std::string& fullPath, const std::string& method);
  void clear(const std::string& path = {});
  size_t pending(const std::string& path) const;

  static std::string normalize(const std::string& path);

 private:
  std::map<std::string, std::deque<ScriptedAnswer>> byPath_;
};

}  // namespace lvsim
