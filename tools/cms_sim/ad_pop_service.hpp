// "player/ad-campaign-proof-of-play": one advertising proof-of-play record per request.
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "cms_sim/exchange.hpp"

namespace lvsim {

class AdPopService {
 public:
  void handle(const ExchangePtr& ex);
  // Accepted records, as received.
  const std::vector<nlohmann::json>& records() const { return records_; }

 private:
  std::vector<nlohmann::json> records_;
};

}  // namespace lvsim
