#include "cms_sim/ad_pop_service.hpp"

namespace lvsim {

void AdPopService::handle(const ExchangePtr& ex) {
  if (ex->method() != "POST") return ex->respondError(405, "method not allowed");
  auto body = ex->json();
  if (!body.is_object()) return ex->respondError(400, "body must be a JSON object");
  if (!body.contains("player_code") || !body["player_code"].is_string() ||
      body["player_code"].get<std::string>().empty())
    return ex->respondError(400, "player_code is required");
  records_.push_back(body);
  nlohmann::json answer = nlohmann::json::object();
  answer["success"] = true;
  answer["id"] = records_.size();
  ex->respondJson(201, answer);
}

}  // namespace lvsim
