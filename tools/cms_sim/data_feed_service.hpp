// "data-feed/<feed id>": the feed documents the CMS keeps (columns and ordered rows).
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "cms_sim/exchange.hpp"

namespace lvsim {

class DataFeedService {
 public:
  void handle(const ExchangePtr& ex, const std::string& feedId);
  // The document answered for a feed; unknown feeds answer 404.
  void setFeed(const std::string& feedId, nlohmann::json document) { feeds_[feedId] = std::move(document); }
  void removeFeed(const std::string& feedId) { feeds_.erase(feedId); }

 private:
  std::map<std::string, nlohmann::json> feeds_;
};

}  // namespace lvsim
