// Every request the simulator received, in arrival order, with its answer's status.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cms_sim/multipart_form.hpp"

namespace lvsim {

struct RecordedRequest {
  size_t index = 0;
  int64_t atMs = 0;        // wall clock on arrival
  std::string scheme;      // "https" or "http"
  std::string method;
  std::string path;        // as requested, e.g. "/v1/player/connection/"
  std::string query;       // raw query text without "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int status = 0;          // the answer's status; 0 while pending, stalled or dropped
  std::string outcome;     // "answered", "pending", "stalled", "dropped", "aborted"

  // Case-insensitive header lookup.
  std::optional<std::string> header(const std::string& name) const;
  std::optional<std::string> queryParam(const std::string& name) const;
  // The path relative to the API base ("player/connection/"), or the path itself outside it.
  std::string apiPath() const;
  nlohmann::json json() const;  // the body as JSON (discarded when it is not JSON)
  MultipartForm form() const;   // the body as multipart form (valid false otherwise)
};

class RequestLog {
 public:
  RecordedRequest& add(RecordedRequest r);
  // By RecordedRequest::index; nullptr once cleared.
  RecordedRequest* find(size_t index);
  const std::deque<RecordedRequest>& all() const { return entries_; }
  // Requests whose apiPath() (or full path) equals path, optionally with the given method.
  std::vector<RecordedRequest> to(const std::string& path, const std::string& method = {}) const;
  size_t count(const std::string& path, const std::string& method = {}) const;
  size_t size() const { return entries_.size(); }
  void clear() {
    entries_.clear();
    first_ = next_;
  }
  // One line per request: "METHOD path -> status".
  std::string summary() const;

 private:
  std::deque<RecordedRequest> entries_;
  size_t next_ = 0;
  size_t first_ = 0;  // index of entries_.front()
};

// "/v1/" prefix of every API path.
inline constexpr const char* kApiPrefix = "/v1/";

}  // namespace lvsim
