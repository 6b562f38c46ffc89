// On-screen approvals: the prompt's choice, decisions posted to the simulator, and an approved
// campaign that replaces the page without waiting.
#include "kiosk_fixture.hpp"

using namespace kiosktest;

namespace {
class KioskApprovals : public KioskRuntimeTest {
 protected:
  static json approval(const std::string& id, const std::string& campaignId, json extra = json::object()) {
    json a = extra;
    a["request_id"] = id;
    a["campaign_id"] = campaignId;
    a["name"] = "Campaign " + campaignId;
    a["schedule"] = {{"days", {1, 2, 3, 4, 5}}, {"startTime", "09:00"}, {"endTime", "17:00"}};
    return a;
  }
  std::string shownId() { return kiosk->approvalPrompt.value() ? kiosk->approvalPrompt.value()->requestId : ""; }
};
}  // namespace

TEST_F(KioskApprovals, DecisionsArePostedAndThePromptMovesOn) {
  kiosk->start("P 1");
  cms().kiosk().addApproval("r1", "P 1");
  cms().kiosk().addApproval("r2", "P 1");
  auto later = lv::isoUtcMillis(time.clock().now() + std::chrono::minutes(30));
  auto past = lv::isoUtcMillis(time.clock().now() - std::chrono::minutes(1));
  deliver(scheduleMessage({}, json{{"approvals", {approval("old", "X", {{"expires_at", past}}),
                                                  approval("r1", "C1", {{"expires_at", later}}), approval("r2", "C2")}}}));
  EXPECT_EQ(count("3 campaign(s) waiting for approval on this screen"), 1u);
  EXPECT_EQ(shownId(), "r1");
  EXPECT_EQ(count("approval r1 shown: Campaign C1 (Mon\u2013Fri 09:00\u201317:00)"), 1u);

  auto first = kiosk->decideApproval(*kiosk->approvalPrompt.value(), true);
  EXPECT_EQ(lvtest::waitFor(first), lv::KioskApprovalSend::sent);
  EXPECT_EQ(cms().kiosk().decisionFor("r1"), "approve");
  EXPECT_EQ(count("approval r1 approve"), 1u);
  EXPECT_EQ(kiosk->approvedCampaignId, "C1");
  EXPECT_EQ(shownId(), "r2");
  auto calls = cms().log().to("kiosk-runtime/approvals/r1");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].query, "player=P+1");
  EXPECT_EQ(calls[0].body, R"({"decision":"approve"})");
  EXPECT_EQ(calls[0].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_FALSE(calls[0].header("Authorization"));

  auto declined = kiosk->decideApproval(*kiosk->approvalPrompt.value(), false);
  EXPECT_EQ(lvtest::waitFor(declined), lv::KioskApprovalSend::sent);
  EXPECT_EQ(cms().kiosk().decisionFor("r2"), "decline");
  EXPECT_EQ(shownId(), "");
  // Decided already: 409 counts as decided.
  auto again = kiosk->decideApproval(kiosk->schedule.approvals[2], false);
  EXPECT_EQ(lvtest::waitFor(again), lv::KioskApprovalSend::gone);
  EXPECT_EQ(count("approval r2 decline not applied: already decided or expired (HTTP 409)"), 1u);

  // A decided request never prompts again while the CMS keeps listing it.
  deliver(scheduleMessage({}, json{{"approvals", {approval("r1", "C1"), approval("r2", "C2"), approval("r3", "C3")}}}));
  EXPECT_EQ(shownId(), "r3");
  deliver(scheduleMessage({}, json{{"approvals", {approval("r3", "C3")}}}));
  EXPECT_EQ(kiosk->decidedRequestIds, std::set<std::string>{});
}

TEST_F(KioskApprovals, UnsentDecisionsLeaveTheApprovalPending) {
  deliver(scheduleMessage({}, json{{"approvals", {approval("r1", "C1")}}}));
  auto unpaired = kiosk->decideApproval(kiosk->schedule.approvals[0], true);
  EXPECT_EQ(lvtest::waitFor(unpaired), lv::KioskApprovalSend::failed);
  EXPECT_EQ(count("approval r1 approve not sent: the screen is not paired yet"), 1u);
  EXPECT_TRUE(cms().log().to("kiosk-runtime/approvals/r1").empty());

  kiosk->start("P1");
  cms().script("kiosk-runtime/approvals/r1", lvsim::ScriptedAnswer::reply(500, "{}", 2));
  auto failing = kiosk->decideApproval(kiosk->schedule.approvals[0], true);
  EXPECT_EQ(lvtest::waitFor(failing), lv::KioskApprovalSend::failed);
  EXPECT_EQ(cms().log().to("kiosk-runtime/approvals/r1").size(), 2u);
  EXPECT_EQ(count("approval r1 approve could not be sent; the prompt stays"), 1u);
  EXPECT_EQ(kiosk->pendingApprovals().size(), 1u);
  EXPECT_EQ(shownId(), "r1");

  // Not for this screen: 404.
  auto gone = kiosk->decideApproval(kiosk->schedule.approvals[0], true);
  EXPECT_EQ(lvtest::waitFor(gone), lv::KioskApprovalSend::gone);
  EXPECT_EQ(count("approval r1 approve not applied: not for this screen (HTTP 404)"), 1u);
  EXPECT_FALSE(kiosk->approvedCampaignId);
}

// The runtime is disposed of and destroyed while its decision waits for the CMS: the refused
// answer that comes afterwards ends the send without a second attempt or anything recorded.
TEST_F(KioskApprovals, ADecisionAnsweredAfterTheRuntimeIsGoneIsNotSentAgain) {
  kiosk->start("P1");
  deliver(scheduleMessage({}, json{{"approvals", {approval("r1", "C1")}}}));
  lvsim::ScriptedAnswer refusedLate = lvsim::ScriptedAnswer::reply(500, "{}", -1);
  refusedLate.delayMs = 1500;
  cms().script("kiosk-runtime/approvals/r1", refusedLate);
  auto sending = kiosk->decideApproval(kiosk->schedule.approvals[0], true);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return cms().log().count("kiosk-runtime/approvals/r1") == 1; }, 20000));
  kiosk->dispose();
  kiosk.reset();
  EXPECT_EQ(lvtest::waitFor(sending, 30000), lv::KioskApprovalSend::failed);
  lvtest::pumpLoop(2000);
  EXPECT_EQ(cms().log().count("kiosk-runtime/approvals/r1"), 1u);
}

TEST_F(KioskApprovals, NoPromptDuringASessionAndAnApprovedCampaignSwitchesNow) {
  kiosk->start("P1");
  cms().kiosk().addApproval("rc", "P1");
  deliver(scheduleMessage({campaign("A", "va")}));
  kiosk->onPageTitle("lqk:session");
  deliver(scheduleMessage({campaign("A", "va")}, json{{"approvals", {approval("rc", "C")}}}));
  EXPECT_EQ(shownId(), "");
  kiosk->onPageTitle("lqk:idle");
  EXPECT_EQ(shownId(), "rc");
  kiosk->onPageTitle("lqk:session");
  EXPECT_EQ(shownId(), "");
  EXPECT_EQ(count("approval rc waits for the customer session to end"), 1u);

  auto sent = kiosk->decideApproval(kiosk->schedule.approvals[0], true);
  EXPECT_EQ(lvtest::waitFor(sent), lv::KioskApprovalSend::sent);
  advance(30);
  deliver(scheduleMessage({campaign("A", "va", json::object(), "group"), campaign("C", "vc")}));
  EXPECT_EQ(kiosk->pending->campaignId, "C");
  int endRequests = kiosk->endSessionRequests.value();
  advance(5);
  EXPECT_EQ(kiosk->current->campaignId, "C");
  EXPECT_EQ(kiosk->endSessionRequests.value(), endRequests + 1);
  EXPECT_EQ(count("C v1 was approved on this screen; switching now"), 1u);
}
