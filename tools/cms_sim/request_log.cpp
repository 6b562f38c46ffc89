#include "cms_sim/request_log.hpp"

#include <glib.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>

namespace lvsim {

namespace {
bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (sameText(k, name)) return v;
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::queryParam(const std::string& name) const {
  if (query.empty()) return std::nullopt;
  GHashTable* form = soup_form_decode(query.c_str());
  std::optional<std::string> out;
  if (auto* v = static_cast<const char*>(g_hash_table_lookup(form, name.c_str()))) out = v;
  g_hash_table_destroy(form);
  return out;
}

std::string RecordedRequest::apiPath() const {
  const std::string prefix = kApiPrefix;
  if (path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
  return path;
}

nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body, nullptr, false); }

MultipartForm RecordedRequest::form() const {
  auto ct = header("Content-Type");
  if (!ct || ct->find("multipart/") == std::string::npos) return {};
  return MultipartForm::parse(*ct, body);
}

RecordedRequest& RequestLog::add(RecordedRequest r) {
  r.index = next_++;
  entries_.push_back(std::move(r));
  return entries_.back();
}

RecordedRequest* RequestLog::find(size_t index) {
  if (index < first_ || index - first_ >= entries_.size()) return nullptr;
  return &entries_[index - first_];
}

std::vector<RecordedRequest> RequestLog::to(const std::string& path, const std::string& method) const {
  std::vector<RecordedRequest> out;
  for (const auto& r : entries_) {
    if (r.apiPath() != path && r.path != path) continue;
    if (!method.empty() && r.method != method) continue;
    out.push_back(r);
  }
  return out;
}

size_t RequestLog::count(const std::string& path, const std::string& method) const {
  return to(path, method).size();
}

std::string RequestLog::summary() const {
  std::string out;
  for (const auto& r : entries_) {
    out += r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query) + " -> " +
           std::to_string(r.status) + " (" + r.outcome + ")\n";
  }
  return out;
}

}  // namespace lvsim
