#include "cms_sim/kiosk_service.hpp"

#include <glib.h>

namespace lvsim {

namespace {
std::string unescapedPathPart(const std::string& s) {
  char* u = g_uri_unescape_string(s.c_str(), nullptr);
  std::string out = u ? u : s;
  g_free(u);
  return out;
}
}  // namespace

void KioskService::addApproval(const std::string& requestId, const std::string& playerCode) {
  approvals_[requestId] = Approval{playerCode, std::nullopt};
}

std::optional<std::string> KioskService::decisionFor(const std::string& requestId) const {
  auto it = approvals_.find(requestId);
  if (it == approvals_.end()) return std::nullopt;
  return it->second.decision;
}

void KioskService::handle(const ExchangePtr& ex, const std::string& rest) {
  const std::string approvals = "approvals/";
  const std::string status = "/status";
  if (rest.compare(0, approvals.size(), approvals) == 0 && rest.size() > approvals.size())
    return handleDecision(ex, unescapedPathPart(rest.substr(approvals.size())));
  if (rest.size() > status.size() && rest.compare(rest.size() - status.size(), status.size(), status) == 0) {
    std::string version = rest.substr(0, rest.size() - status.size());
    if (version.find('/') == std::string::npos) return handleStatus(ex, unescapedPathPart(version));
  }
  ex->respondError(404, "not found");
}

void KioskService::handleDecision(const ExchangePtr& ex, const std::string& requestId) {
  if (ex->method() != "POST") return ex->respondError(405, "method not allowed");
  const std::string player = ex->query("player").value_or("");
  if (player.empty()) return ex->respondError(400, "player is required");
  auto body = ex->json();
  std::string decision = body.is_object() && body.contains("decision") && body["decision"].is_string()
                             ? body["decision"].get<std::string>()
                             : "";
  if (decision != "approve" && decision != "decline")
    return ex->respondError(400, "decision must be approve or decline");
  auto it = approvals_.find(requestId);
  if (it == approvals_.end() || it->second.playerCode != player)
    return ex->respondError(404, "no such approval for this screen");
  if (it->second.decision) return ex->respondError(409, "already decided");
  it->second.decision = decision;
  decisions_.push_back(KioskDecision{requestId, player, decision});
  nlohmann::json answer = nlohmann::json::object();
  answer["success"] = true;
  ex->respondJson(200, answer);
}

void KioskService::handleStatus(const ExchangePtr& ex, const std::string& versionId) {
  if (ex->method() != "POST") return ex->respondError(405, "method not allowed");
  const std::string player = ex->query("player").value_or("");
  if (player.empty()) return ex->respondError(400, "player is required");
  auto body = ex->json();
  if (!body.is_object() || !body.contains("state") || !body["state"].is_string())
    return ex->respondError(400, "state is required");
  statusReports_.push_back(KioskStatusReport{versionId, player, body});
  nlohmann::json answer = nlohmann::json::object();
  answer["success"] = true;
  ex->respondJson(200, answer);
}

}  // namespace lvsim
