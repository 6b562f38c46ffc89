// The store of the answers campaign messages are still owed: each message once, in the order
// they came, its answer decided once and kept until it has gone out, on disk after every change,
// and the single record of earlier versions read into it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "platform/preferences.hpp"
#include "support/temp_home.hpp"
#include "view_models/owed_content_answer.hpp"

using lv::json;
using lv::OwedAnswerDecision;

namespace {

json request(const std::string& syncId) { return json{{"action", "publish_campaign"}, {"sync_id", syncId}}; }

// What the files hold, as a new process reads them.
std::vector<lv::OwedContentAnswer> afterRestart() {
  lv::Preferences::instance().flush();
  lv::Preferences::resetForTests();
  return lv::owedContentAnswers();
}

std::vector<std::string> revisionsOf(const std::vector<lv::OwedContentAnswer>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.revision + (e.answer ? "=" + *e.answer : ""));
  return out;
}

TEST(OwedAnswerStore, EachMessageIsKeptOnceInArrivalOrderAndAnsweredOnce) {
  lvtest::TempHome home;
  lv::noteOwedContentAnswer(request("s13"), "r13");
  lv::noteOwedContentAnswer(request("s14"), "r14");
  lv::noteOwedContentAnswer(request("s13"), "r13");  // noted again: nothing changes
  // Two messages without a sync id ask the same; each is owed its own answer.
  lv::noteOwedContentAnswer(json{{"action", "publish_campaign"}}, "r15");
  lv::noteOwedContentAnswer(json{{"action", "publish_campaign"}}, "r16");
  EXPECT_EQ(revisionsOf(afterRestart()), (std::vector<std::string>{"r13", "r14", "r15", "r16"}));
  EXPECT_EQ(lv::undecidedContentAnswer("r14"), request("s14"));
  EXPECT_FALSE(lv::undecidedContentAnswer("r99"));

  // The newer one is decided first (it had no media); the older one keeps waiting for its run.
  EXPECT_EQ(lv::decideOwedContentAnswer("r14", "ok-14"), OwedAnswerDecision::decided);
  EXPECT_FALSE(lv::undecidedContentAnswer("r14"));
  // A later success of the same message does not change what it is told.
  EXPECT_EQ(lv::decideOwedContentAnswer("r14", "later-14"), OwedAnswerDecision::answeredAlready);
  EXPECT_EQ(lv::decideOwedContentAnswer("r13", "error-13"), OwedAnswerDecision::decided);
  EXPECT_EQ(revisionsOf(afterRestart()), (std::vector<std::string>{"r13=error-13", "r14=ok-14", "r15", "r16"}));

  // Gone out: nothing of it is owed any more, and no later answer of it is sent.
  lv::forgetDeliveredContentAnswer("r13");
  EXPECT_EQ(lv::decideOwedContentAnswer("r13", "ok-13"), OwedAnswerDecision::answeredAlready);
  EXPECT_EQ(revisionsOf(afterRestart()), (std::vector<std::string>{"r14=ok-14", "r15", "r16"}));
  lv::forgetDeliveredContentAnswer("r14");
  lv::forgetDeliveredContentAnswer("r15");
  lv::forgetDeliveredContentAnswer("r16");
  EXPECT_TRUE(afterRestart().empty());
  EXPECT_FALSE(lv::Preferences::instance().containsKey("linux_owed_content_answers"));
}

TEST(OwedAnswerStore, TwoMessagesOfOneRequestAreEachDecidedByTheirOwnRevision) {
  lvtest::TempHome home;
  lv::noteOwedContentAnswer(request("a"), "r1");
  lv::noteOwedContentAnswer(request("a"), "r2");
  EXPECT_EQ(lv::decideOwedContentAnswer("r2", "error-2"), OwedAnswerDecision::decided);
  EXPECT_EQ(lv::decideOwedContentAnswer("r2", "again"), OwedAnswerDecision::answeredAlready);
  EXPECT_EQ(lv::undecidedContentAnswer("r1"), request("a"));
  EXPECT_EQ(revisionsOf(afterRestart()), (std::vector<std::string>{"r1", "r2=error-2"}));
}

struct SingleRecordCase {
  const char* name;
  std::string record;
  std::vector<std::string> owed;  // revisions owed afterwards
};

// Stored files of earlier versions kept one record; it joins the list, ahead of what is newer,
// and goes in the same write.
TEST(OwedAnswerStore, TheSingleRecordOfAnEarlierVersionIsReadIntoTheList) {
  const SingleRecordCase cases[] = {
      {"owed", R"({"request":{"action":"publish_campaign","sync_id":"old"},"revision":"r0"})", {"r0", "r5"}},
      {"its error already told", R"({"request":{"action":"publish_campaign"},"revision":"r0","told":"error"})",
       {"r5"}},
      {"unreadable", "not json", {"r5"}},
  };
  for (const auto& c : cases) {
    lvtest::TempHome home;
    lv::Preferences::instance().setString("linux_owed_content_answer", c.record);
    lv::noteOwedContentAnswer(request("new"), "r5");
    EXPECT_EQ(revisionsOf(afterRestart()), c.owed) << c.name;
    EXPECT_FALSE(lv::Preferences::instance().containsKey("linux_owed_content_answer")) << c.name;
    if (c.owed.size() == 2) {
      EXPECT_EQ(lv::undecidedContentAnswer("r0"), (json{{"action", "publish_campaign"}, {"sync_id", "old"}}));
    }
  }
}

TEST(OwedAnswerStore, AnUnreadableListIsDroppedAndNotedAfresh) {
  lvtest::TempHome home;
  lv::Preferences::instance().setString("linux_owed_content_answers", "[{\"request\":");
  EXPECT_TRUE(lv::owedContentAnswers().empty());
  lv::noteOwedContentAnswer(request("s"), "r1");
  EXPECT_EQ(revisionsOf(afterRestart()), (std::vector<std::string>{"r1"}));
}

}  // namespace
