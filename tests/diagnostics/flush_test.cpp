// LinuxDiagnostics::flush: spooled records leave the spool only once they were handed over.
#include <stdexcept>

#include "diagnostics_fixture.hpp"

namespace lvtest {
namespace {

// A stand-in for the MQTT side: a session that is up or down and remembers what it took.
struct FakeSession {
  bool connected = true;
  std::vector<std::string> published;
  int refused = 0;
  lv::LinuxDiagnostics::SendHook sendHook() {
    return [this](const std::string& text) {
      if (!connected) {
        ++refused;
        return false;
      }
      published.push_back(text);
      return true;
    };
  }
  lv::LinuxDiagnostics::ConnectedHook connectedHook() {
    return [this] { return connected; };
  }
};

class FlushTest : public DiagnosticsTest {
 protected:
  void recordThree() {
    for (const char* m : {"first", "second", "third"}) diagnostics().record(m, "info");
    ASSERT_EQ(spoolTexts().size(), 3u);
  }
  void flush(FakeSession& session, bool withConnectedHook = true) {
    auto f = diagnostics().flush(session.sendHook(), withConnectedHook ? session.connectedHook()
                                                                      : lv::LinuxDiagnostics::ConnectedHook{});
    await(f);
    EXPECT_FALSE(f.failed());
  }
};

TEST_F(FlushTest, RecordsSurviveABrokerOutageAndGoOutAfterIt) {
  recordThree();
  const auto spooled = spoolTexts();
  FakeSession session;
  session.connected = false;

  flush(session);  // the is-connected hook says down: nothing is offered
  EXPECT_EQ(session.refused, 0);
  EXPECT_EQ(spoolTexts(), spooled);

  flush(session, false);  // the publish hook drops the record: it stays
  EXPECT_EQ(session.refused, 1);
  EXPECT_EQ(spoolTexts(), spooled);

  session.connected = true;
  flush(session);
  EXPECT_EQ(session.published, spooled);
  EXPECT_TRUE(spoolTexts().empty());
}

TEST_F(FlushTest, SessionLostPartWayKeepsTheRestForTheNextFlush) {
  recordThree();
  const auto spooled = spoolTexts();
  FakeSession session;
  int offered = 0;
  auto send = [&](const std::string& text) {
    if (++offered == 2) session.connected = false;  // the connection drops during the flush
    return session.sendHook()(text);
  };
  await(diagnostics().flush(send, session.connectedHook()));
  EXPECT_EQ(session.published, std::vector<std::string>{spooled[0]});
  EXPECT_EQ(spoolTexts(), (std::vector<std::string>{spooled[1], spooled[2]}));

  session.connected = true;
  flush(session);
  EXPECT_EQ(session.published, spooled);
  EXPECT_TRUE(spoolTexts().empty());
}

TEST_F(FlushTest, ThrowingSendRemovesNothingAndTheNextFlushResendsAll) {
  recordThree();
  const auto spooled = spoolTexts();
  std::vector<std::string> sent;
  auto failing = [&](const std::string& text) -> bool {
    if (sent.size() == 1) throw std::runtime_error("publish failed");
    sent.push_back(text);
    return true;
  };
  auto f = diagnostics().flush(failing);
  await(f);
  EXPECT_TRUE(f.failed());
  EXPECT_EQ(spoolTexts(), spooled);

  FakeSession session;
  flush(session);  // the flag was cleared: this flush runs
  EXPECT_EQ(session.published, spooled);
  EXPECT_TRUE(spoolTexts().empty());
}

TEST_F(FlushTest, RecordsMadeWhileSendingStayAndAFlushDuringAFlushReturnsAtOnce) {
  recordThree();
  const auto spooled = spoolTexts();
  FakeSession session;
  FakeSession nested;
  bool nestedDone = false;
  auto send = [&](const std::string& text) {
    if (session.published.empty()) {
      diagnostics().record("made while sending", "warning");
      auto inner = diagnostics().flush(nested.sendHook(), nested.connectedHook());
      nestedDone = inner.isDone() && !inner.failed();
    }
    return session.sendHook()(text);
  };
  await(diagnostics().flush(send, session.connectedHook()));
  EXPECT_TRUE(nestedDone);
  EXPECT_TRUE(nested.published.empty());
  EXPECT_EQ(session.published, spooled);
  auto left = spool();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["log"], "made while sending");
}

TEST_F(FlushTest, EqualRecordsAreRemovedOncePerHandOver) {
  lv::DiagnosticsDetails d;
  d.incident = "crash";
  d.identity = "same";
  diagnostics().record("Same instant", "error", d);
  diagnostics().record("Same instant", "error", d);  // identical text, same virtual instant
  auto spooled = spoolTexts();
  ASSERT_EQ(spooled.size(), 2u);
  ASSERT_EQ(spooled[0], spooled[1]);

  FakeSession session;
  int offered = 0;
  auto sendOne = [&](const std::string& text) { return ++offered == 1 && session.sendHook()(text); };
  await(diagnostics().flush(sendOne));
  EXPECT_EQ(spoolTexts().size(), 1u);
}

}  // namespace
}  // namespace lvtest
