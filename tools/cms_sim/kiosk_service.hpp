// "kiosk-runtime/approvals/<request id>?player=<code>" (on-screen approval decisions) and
// "kiosk-runtime/<version id>/status?player=<code>" (runtime status reports).
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cms_sim/exchange.hpp"

namespace lvsim {

struct KioskDecision {
  std::string requestId;
  std::string playerCode;
  std::string decision;  // "approve" or "decline"
};

struct KioskStatusReport {
  std::string versionId;
  std::string playerCode;
  nlohmann::json body;  // {"state": ..., "sessionActive": ...}
};

class KioskService {
 public:
  // Routes "kiosk-runtime/..." (the part after it in rest).
  void handle(const ExchangePtr& ex, const std::string& rest);

  // An approval the CMS waits for; decisions on other ids get 404, a second decision 409.
  void addApproval(const std::string& requestId, const std::string& playerCode);
  // The decision taken, when any.
  std::optional<std::string> decisionFor(const std::string& requestId) const;
  const std::vector<KioskDecision>& decisions() const { return decisions_; }
  const std::vector<KioskStatusReport>& statusReports() const { return statusReports_; }

 private:
  void handleDecision(const ExchangePtr& ex, const std::string& requestId);
  void handleStatus(const ExchangePtr& ex, const std::string& versionId);

  struct Approval {
    std::string playerCode;
    std::optional<std::string> decision;
  };
  std::map<std::string, Approval> approvals_;
  std::vector<KioskDecision> decisions_;
  std::vector<KioskStatusReport> statusReports_;
};

}  // namespace lvsim
