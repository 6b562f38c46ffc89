// On-screen approvals: which pending approval the prompt shows, and sending a decision.
#include "core/text.hpp"
#include "services/linux_kiosk_campaign.hpp"

#include "platform/http_client.hpp"
#include "utils/constants.hpp"

namespace lv {

bool KioskCampaignService::_waitsForDecision(const KioskApproval& approval, WallTime t) const {
  return !decidedRequestIds.count(approval.requestId) && !(approval.expiresAt && *approval.expiresAt <= t);
}

std::vector<KioskApproval> KioskCampaignService::pendingApprovals() const {
  WallTime t = now();
  std::vector<KioskApproval> out;
  for (const auto& a : schedule.approvals)
    if (_waitsForDecision(a, t)) out.push_back(a);
  return out;
}

// Runs at every tick: a schedule may list many approvals, and only the one the prompt shows is
// copied.
void KioskCampaignService::_updatePrompt() {
  if (disposed) return;
  bool busy = ownsScreen() && pageState == KioskPageState::session;
  const std::optional<KioskApproval>& shown = approvalPrompt.value();
  std::optional<KioskApproval> next;
  if (!busy) {
    const WallTime t = now();
    const KioskApproval* first = nullptr;
    const KioskApproval* same = nullptr;  // the one shown, still waiting (request ids are unique)
    for (const auto& a : schedule.approvals) {
      if (!_waitsForDecision(a, t)) continue;
      if (!first) first = &a;
      if (!shown || a.requestId == shown->requestId) {
        if (shown) same = &a;
        break;
      }
    }
    if (same)
      next = *same;
    else if (first)
      next = *first;
  }
  if (next.has_value() == shown.has_value() && (!next || next->requestId == shown->requestId)) return;
  if (next) {
    _log("approval " + next->requestId + " shown: " + next->name + " (" + next->schedule.describe() + ")");
  } else if (busy && shown) {
    _log("approval " + shown->requestId + " waits for the customer session to end");
  }
  approvalPrompt.set(next);
}

std::string KioskCampaignService::approvalDecisionUri(const std::string& requestId, const std::string& playerCode) {
  return apiBaseUrl() + "kiosk-runtime/approvals/" + encodeUriComponent(requestId) + "?player=" +
         encodeQueryComponent(playerCode);
}

std::string KioskCampaignService::approvalDecisionBody(bool approve) {
  return approve ? R"({"decision":"approve"})" : R"({"decision":"decline"})";
}

Future<KioskApprovalSend> KioskCampaignService::decideApproval(KioskApproval approval, bool approve) {
  return launch(_decide(std::move(approval), approve));
}

Task<KioskApprovalSend> KioskCampaignService::_decide(KioskApproval approval, bool approve) {
  const std::string word = approve ? "approve" : "decline";
  const std::string head = "approval " + approval.requestId + " " + word;
  if (playerCode_.empty()) {
    _log(head + " not sent: the screen is not paired yet");
    co_return KioskApprovalSend::failed;
  }
  const std::shared_ptr<bool> alive = alive_;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<int> status = co_await _postDecision(approval.requestId, approve);
    // Disposed of while the send waited: nothing is recorded and nothing is sent again.
    if (!*alive || disposed) {
      const bool taken = status && *status >= 200 && *status <= 299;
      co_return taken ? KioskApprovalSend::sent : KioskApprovalSend::failed;
    }
    if (!status) continue;
    if (*status >= 200 && *status <= 299) {
      decidedRequestIds.insert(approval.requestId);
      if (approve) {
        approvedCampaignId = approval.campaignId;
        approvedUntil = now() + std::chrono::seconds(kApprovedSwitchSeconds);
      }
      _log(head);
      _updatePrompt();
      co_return KioskApprovalSend::sent;
    }
    if (*status == 404 || *status == 409) {
      decidedRequestIds.insert(approval.requestId);
      _log(head + " not applied: " + (*status == 409 ? "already decided or expired" : "not for this screen") +
           " (HTTP " + std::to_string(*status) + ")");
      _updatePrompt();
      co_return KioskApprovalSend::gone;
    }
  }
  _log(head + " could not be sent; the prompt stays");
  co_return KioskApprovalSend::failed;
}

Task<std::optional<int>> KioskCampaignService::_postDecision(std::string requestId, bool approve) {
  HttpRequest request;
  request.method = "POST";
  request.url = approvalDecisionUri(requestId, playerCode_);
  request.contentType = "application/json; charset=utf-8";
  request.body = approvalDecisionBody(approve);
  request.timeouts.connectMs = 15000;
  request.timeouts.firstByteMs = 15000;
  request.timeouts.betweenChunksMs = 15000;
  HttpResponse response = co_await HttpClient::instance().send(request);
  if (response.failed()) co_return std::nullopt;
  co_return response.status;
}

}  // namespace lv
