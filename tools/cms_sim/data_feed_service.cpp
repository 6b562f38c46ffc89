#include "cms_sim/data_feed_service.hpp"

#include <glib.h>

namespace lvsim {

void DataFeedService::handle(const ExchangePtr& ex, const std::string& feedId) {
  if (ex->method() != "GET" && ex->method() != "HEAD") return ex->respondError(405, "method not allowed");
  char* id = g_uri_unescape_string(feedId.c_str(), nullptr);
  std::string key = id ? id : feedId;
  g_free(id);
  auto it = feeds_.find(key);
  if (it == feeds_.end()) return ex->respondError(404, "feed not found");
  ex->respondJson(200, it->second);
}

}  // namespace lvsim
