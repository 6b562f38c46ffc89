#include <gdk/gdk.h>
#include <sys/stat.h>

#include "core/crypto.hpp"
#include "core/notifier.hpp"
#include "core/time_format.hpp"
#include "interact/interact_fixture.hpp"
#include "platform/http_client.hpp"
#include "core/paths.hpp"
#include "provider/main_provider.hpp"
#include "services/linux_interactivity_names.hpp"
#include "utils/debug_log.hpp"
#include "utils/text_pattern.hpp"

namespace interact {
namespace {

json region(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

TEST_F(EngineTest, TouchRegionsHitAndCapture) {
  ASSERT_TRUE(replace(json::array(
      {item("abs", "play", {{"touch_region", true}, {"resolution_width", 1920}, {"resolution_height", 1080},
                            {"control", json::array({region(100, 100, 200, 100)})}}),
       item("zero", "play", {{"touch_region", true}, {"resolution_width", 0}, {"resolution_height", 0},
                             {"control", json::array({region(1, 1, 1, 1)})}}),
       item("rel", "play",
            {{"touch_region", true}, {"control", json::array({{{"relative", region(0.5, 0.5, 0.25, 0.25)}}})}})})));
  // a 960 x 540 surface: the region of "abs" spans x 50..150, y 50..100
  struct Case {
    double x, y;
    const char* fires;
  } cases[] = {{50, 50, "abs"}, {149, 99, "abs"}, {150, 60, ""}, {60, 100, ""},
               {1, 1, ""},      {960 * 0.5, 540 * 0.5, "rel"}, {960 * 0.75, 300, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    engine().finish();
    EXPECT_EQ(engine().touch(c.x, c.y, 960, 540), std::string(c.fires) != "");
    EXPECT_EQ(shown(), c.fires);
  }
  // a resolution of 0 counts as 1: the "zero" region covers the whole surface from (960, 540)
  auto rects = engine().captureRegions(960, 540);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0], (lv::TouchRect{50, 50, 100, 50}));
  EXPECT_EQ(rects[1], (lv::TouchRect{960, 540, 960, 540}));
  EXPECT_EQ(rects[2], (lv::TouchRect{480, 270, 240, 135}));
  EXPECT_FALSE(engine().touch(1, 1, 0, 540));  // no surface size yet
  kiosk = true;
  EXPECT_TRUE(engine().captureRegions(960, 540).empty());
}

TEST_F(EngineTest, PropagatingAndPausedItemsCaptureNothing) {
  ASSERT_TRUE(replace(json::array(
      {item("p", "play", {{"touch_region", true}, {"pause", true}, {"control", json::array({{{"any_region", true}}})}}),
       item("any", "play",
            {{"touch_region", true}, {"propagate", true}, {"control", json::array({{{"any_region", true}}})}})})));
  EXPECT_TRUE(engine().captureRegions(800, 600).empty());
  EXPECT_TRUE(engine().touch(799, 599, 800, 600));
  EXPECT_EQ(shown(), "any");
  json broken = json::array({item("r", "play", {{"touch_region", true},
                                                {"control", json::array({{{"relative", {{"x", 0}}}}})}})});
  ASSERT_TRUE(replace(broken));
  EXPECT_ANY_THROW(engine().touch(1, 1, 800, 600));
}

TEST_F(EngineTest, KeysFromSynthesizedKeyEvents) {
  ASSERT_TRUE(replace(json::array({item("space", "play", {{"key_press", json::array({"space"})}}),
                                   item("enter", "play", {{"key_press", json::array({"enter"})}}),
                                   item("up", "play", {{"key_press", json::array({"Arrow Up"})}, {"propagate", true}}),
                                   item("f1", "play", {{"key_press", json::array({"F1"})}})})));
  struct Case {
    guint keyval;
    bool consumed;
    const char* fires;
  } cases[] = {{GDK_KEY_space, true, "space"}, {GDK_KEY_Return, true, "enter"}, {GDK_KEY_Up, false, "up"},
               {GDK_KEY_F1, true, "f1"},       {GDK_KEY_a, false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyval);
    engine().finish();
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.keyval = c.keyval;
    EXPECT_EQ(engine().key(lv::logicalKeyLabel(event->key.keyval)), c.consumed);
    gdk_event_free(event);
    EXPECT_EQ(shown(), c.fires);
  }
}

TEST_F(EngineTest, KeyNamesMadeOnlyOfSignsMatchNoKey) {
  ASSERT_TRUE(replace(json::array({item("bang", "play", {{"key_press", json::array({"!"})}}),
                                   item("dash", "play", {{"key_press", json::array({"-", " - "})}}),
                                   item("empty", "play", {{"key_press", json::array({""})}}),
                                   item("f5", "play", {{"key_press", json::array({"F-5!"})}})})));
  struct Case {
    guint keyval;
    const char* fires;
  } cases[] = {{GDK_KEY_comma, ""},    {GDK_KEY_exclam, ""}, {GDK_KEY_minus, ""},
               {GDK_KEY_period, ""},   {GDK_KEY_F5, "f5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyval);
    engine().finish();
    EXPECT_EQ(engine().key(lv::logicalKeyLabel(c.keyval)), *c.fires != 0);
    EXPECT_EQ(shown(), c.fires);
  }
  engine().finish();
  EXPECT_FALSE(engine().key(""));
  EXPECT_EQ(shown(), "");
}

TEST_F(EngineTest, SpecificTimesFireOnceAlsoAcrossARestart) {
  time.clock().setWall(lv::localTime(2026, 5, 4, 7, 59, 58));
  ASSERT_TRUE(replace(json::array({item("t", "play", {{"specific_time", json::array({"2026-05-04T08:00:00", "junk"})}})})));
  engine().apiPort = engine().compatPort = 0;
  lvtest::waitFor(engine().start());
  advance(1);
  EXPECT_EQ(shown(), "");
  advance(1);  // 08:00:00
  EXPECT_EQ(shown(), "t");
  engine().finish();
  advance(1);
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(engine().firedKeys().back(), "t:2026-05-04T08:00:00");
  // a restart at 08:00:01 does not fire it again
  lv::LinuxInteractivity restarted;
  restarted.apiPort = restarted.compatPort = 0;
  lvtest::waitFor(restarted.start());
  restarted.tick(lv::localTime(2026, 5, 4, 8, 0, 1));
  EXPECT_FALSE(restarted.current());
  engine_.reset();
  // two seconds late is too late
  lv::LinuxInteractivity late;
  late.apiPort = late.compatPort = 0;
  lvtest::waitFor(late.replace(json::array({item("u", "play", {{"specific_time", json::array({"2026-05-04T09:00:00"})}})})));
  late.tick(lv::localTime(2026, 5, 4, 9, 0, 2));
  EXPECT_FALSE(late.current());
}

TEST_F(EngineTest, RecurringTimesFireOncePerWindow) {
  json groups = json::array({{{"restrictions", json::array()},
                              {"groups", json::array({{{"restrictions",
                                                        json::array({{{"type", "TIME"}, {"operator", "every_hour"}},
                                                                     {{"type", "time"}, {"operator", "every-fortnight"}}})}}})}}});
  time.clock().setWall(lv::localTime(2026, 5, 4, 9, 59, 0));
  ASSERT_TRUE(replace(json::array({item("h", "play", {{"restriction_groups", groups}}, {{"playing_loop", true}})})));
  int fired = 0;
  lv::ListenerHandle counting(engine(), [&] { fired += engine().current() ? 1 : 0; });
  for (int s = 0; s < 3 * 3600; ++s) {
    engine().tick(time.clock().now());
    if (engine().current()) engine().finish();
    advance(1);
  }
  EXPECT_EQ(fired, 3);  // 10:00, 11:00, 12:00
  EXPECT_EQ(engine().firedKeys().back(), "h:every-hour:2026-5-4-12-0");
}

TEST_F(EngineTest, IdleTimeFiresAndEnds) {
  ASSERT_TRUE(replace(json::array({item("idle", "play", {{"interactivity_timeout", 60}}, {{"playing_loop", true}})})));
  auto tickFor = [&](int seconds) {
    for (int i = 0; i < seconds; ++i) {
      advance(1);
      engine().tick(time.clock().now());
    }
  };
  tickFor(59);
  EXPECT_EQ(shown(), "");
  tickFor(1);
  EXPECT_EQ(shown(), "idle");
  tickFor(60);
  EXPECT_EQ(shown(), "");
  tickFor(30);
  engine().input();  // a touch resets the count
  tickFor(59);
  EXPECT_EQ(shown(), "");
  tickFor(1);
  EXPECT_EQ(shown(), "idle");
}

TEST_F(EngineTest, FiringByName) {
  for (bool propagate : {true, false}) {
    SCOPED_TRACE(propagate);
    ASSERT_TRUE(replace(json::array({item("a", "enqueue", {{"local_api", json::array({"door"})}, {"propagate", propagate}}),
                                     item("b", "enqueue", {{"local_api", json::array({"^do+r$"})}}),
                                     item("c", "enqueue", {{"local_api", json::array({"("})}})})));
    EXPECT_EQ(engine().triggerLocalApi("  Door "), propagate ? 2 : 1);
  }
  EXPECT_EQ(engine().triggerLocalApi("   "), 0);
  EXPECT_EQ(engine().triggerLocalApi("open (left)"), 1);  // contains "("
  EXPECT_FALSE(lv::LinuxInteractivity::localApiMatches("(", "no parenthesis"));
  EXPECT_TRUE(lv::LinuxInteractivity::localApiMatches("LOBBY", "the lobby/left"));
  EXPECT_TRUE(lv::LinuxInteractivity::localApiMatches("ÉCRAN (", "mon écran (gauche)"));  // not an expression
}

TEST_F(EngineTest, CatastrophicPatternsGiveUpWithinTheirBounds) {
  const std::string catastrophic = R"(^(\w+\s?)+$)";
  const std::string hostile = std::string(200, 'a') + "!";
  EXPECT_THROW(lv::TextPattern(catastrophic, true, lv::LocalApiNames::kMatchBounds).matches(hostile),
               lv::PatternBoundError);
  EXPECT_TRUE(lv::TextPattern(catastrophic, true, lv::LocalApiNames::kMatchBounds).matches("lobby left door"));

  // 100 items with the pattern, one plain name behind them; a pattern too long to be read as one.
  json list = json::array();
  for (int i = 0; i < 100; ++i) list.push_back(item("slow" + std::to_string(i), "play", {{"local_api", json::array({catastrophic})}}));
  list.push_back(item("long", "enqueue", {{"local_api", json::array({std::string(300, 'x') + "|a"})}}));
  list.push_back(item("plain", "play", {{"local_api", json::array({"a!"})}}));
  ASSERT_TRUE(replace(list));
  EXPECT_TRUE(logged("Trigger names matched as plain text only (too long or too many to read as patterns): 1"));

  // One call gives up on a few of them, then matches names as plain text only.
  lv::LocalApiNames names(engine().items());
  lv::LocalApiNames::Call call;
  for (const auto& each : engine().items()) names.matches(*each, hostile, call);
  EXPECT_EQ(call.giveUps, lv::LocalApiNames::kGiveUpsPerCall);
  EXPECT_EQ(call.gaveUp.size(), static_cast<size_t>(lv::LocalApiNames::kGiveUpsPerCall));

  // Through the engine: the plain name still fires, and the operator hears of the pattern once.
  EXPECT_EQ(engine().triggerLocalApi(hostile), 1);
  EXPECT_EQ(engine().triggerLocalApi(hostile), 1);
  const std::string warning = "Trigger name pattern gave up matching (too much backtracking): " + catastrophic;
  EXPECT_EQ(std::count(logs.begin(), logs.end(), std::make_pair(warning, std::string("warning"))), 1);
  // Names of ordinary size still match by the patterns.
  EXPECT_EQ(engine().triggerLocalApi("lobby"), 1);
  EXPECT_EQ(shown(), "slow0");
}

// ---------------------------------------------------------------- the loopback servers

class LocalApiTest : public EngineTest {
 protected:
  void startServers() {
    engine().apiPort = 0;
    engine().compatPort = 0;
    lvtest::waitFor(engine().start());
  }
  lv::HttpResponse send(const std::string& method, int port, const std::string& path, const std::string& token,
                        const std::string& body = "") {
    lv::HttpRequest request;
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(port) + path;
    if (!token.empty()) request.headers.emplace_back("authorization", "Bearer " + token);
    if (!body.empty()) {
      request.body = body;
      request.contentType = "application/json";
    }
    return lvtest::runTask(lv::HttpClient::instance().send(std::move(request)));
  }
  std::string tokenPath() { return lv::joinPath(lv::Paths::get().stateDir, "control/api-token"); }
};

TEST_F(LocalApiTest, TheTokenApiFiresByExactName) {
  ASSERT_TRUE(replace(json::array({item("front", "enqueue", {{"local_api", json::array({"front door"})}}),
                                   item("paused", "enqueue", {{"local_api", json::array({"side"})}, {"pause", true}})})));
  startServers();
  const std::string token = engine().apiToken();
  EXPECT_EQ(token.size(), 44u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="), std::string::npos);
  EXPECT_EQ(lv::readFileText(tokenPath()).value_or(""), token);
  const int port = engine().listeningApiPort();
  struct Case {
    const char* method;
    const char* path;
    std::string token;
    const char* body;
    int status;
  } cases[] = {{"POST", "/v1/interactivity/front%20door", token, "", 200},
               {"POST", "/v1/interactivity/front%20door", token, "{}", 403},
               {"GET", "/v1/interactivity/front%20door", token, "", 403},
               {"POST", "/v1/interactivity/front%20door", "wrong", "", 403},
               {"POST", "/v1/interactivity/front%20door", "", "", 403},
               {"POST", "/v1/interactivity/front door2", token, "", 404},
               {"POST", "/v1/interactivity/side", token, "", 404}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    auto reply = send(c.method, port, c.path, c.token, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.header("content-type").value_or(""), "application/json; charset=utf-8");
    EXPECT_EQ(lv::parseJson(reply.body), (json{{"success", c.status == 200}}));
  }
  EXPECT_EQ(engine().queueLength(), 1u);
}

TEST_F(LocalApiTest, TheTokenIsKeptTrimmedAndRenewedWhenMissing) {
  ASSERT_TRUE(lv::makeDirs(lv::parentDir(tokenPath())));
  const std::string kept(43, 'k');
  ASSERT_TRUE(lv::writeFileAtomic(tokenPath(), kept + "=\n", false));
  startServers();
  EXPECT_EQ(engine().apiToken(), kept + "=");
  EXPECT_EQ(lv::readFileText(tokenPath()).value_or(""), kept + "=");
  struct stat info {};
  ASSERT_EQ(stat(tokenPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(lv::parentDir(tokenPath()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  engine_.reset();
  lv::removeFile(tokenPath());
  startServers();
  EXPECT_EQ(engine().apiToken().size(), 44u);
  EXPECT_NE(engine().apiToken(), kept + "=");

  // A file that holds no token counts as none: a new token is made and written over it.
  const std::string whole = engine().apiToken();
  for (const std::string& damaged : {whole.substr(0, 22), lv::randomBytes(3000), std::string("\n \n"),
                                     whole + whole, std::string(43, '+') + "="}) {
    SCOPED_TRACE(damaged.size());
    engine_.reset();
    ASSERT_TRUE(lv::writeFileAtomic(tokenPath(), damaged, false));
    startServers();
    const std::string token = engine().apiToken();
    EXPECT_EQ(token.size(), 44u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="), std::string::npos);
    EXPECT_NE(token, whole);
    EXPECT_EQ(lv::readFileText(tokenPath()).value_or(""), token);
  }
}

TEST_F(LocalApiTest, TheCompatibilityEndpointMatchesNames) {
  ASSERT_TRUE(replace(json::array({item("door", "enqueue", {{"local_api", json::array({"door"})}}),
                                   item("lobby", "enqueue", {{"local_api", json::array({"^lobby/left$"})}})})));
  startServers();
  const int port = engine().listeningCompatPort();
  struct Case {
    const char* method;
    const char* path;
    int fired;
  } cases[] = {{"GET", "/trigger/door", 1},   {"POST", "/trigger/Front%20Door", 1}, {"GET", "/trigger/lobby/left", 1},
               {"GET", "/trigger", 0},        {"PUT", "/trigger/door", 0},         {"GET", "/other/door", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto reply = send(c.method, port, c.path, "");
    EXPECT_EQ(reply.status, c.fired ? 200 : 404);
    EXPECT_EQ(lv::parseJson(reply.body), (json{{"success", c.fired > 0}, {"fired", c.fired}}));
  }
}

// How often the text occurs in the debug log, once the writes under way are done.
size_t debugLogCount(const std::string& text) {
  lvtest::runLoopUntil([] { return false; }, 200);
  std::string log = lv::readFileText(lv::debugLogPath()).value_or("");
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(LocalApiTest, ATakenPortIsSaidOnceLeavesTheOtherServingAndIsTakenOnceFree) {
  GSocketService* other = g_socket_service_new();
  guint16 taken = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(other), nullptr, nullptr);
  ASSERT_GT(taken, 0);
  ASSERT_TRUE(replace(json::array({item("door", "enqueue", {{"local_api", json::array({"door"})}})})));
  engine().apiPort = taken;
  engine().compatPort = 0;
  testing::internal::CaptureStdout();
  lvtest::waitFor(engine().start());
  // Tried again every 30 s while the other program holds the port: said once all the same.
  for (int i = 0; i < 3; ++i) {
    advance(30);
    lvtest::runLoopUntil([] { return false; }, 100);
  }
  const std::string console = testing::internal::GetCapturedStdout();
  const std::string said = "Local trigger API unavailable: ";
  size_t warnings = 0;
  for (const auto& [m, level] : logs)
    if (m.rfind(said, 0) == 0 && level == "warning") ++warnings;
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(occurrences(console, said), 1u) << console;
  EXPECT_EQ(debugLogCount(said), 1u);
  EXPECT_EQ(engine().listeningApiPort(), 0);
  EXPECT_EQ(send("GET", engine().listeningCompatPort(), "/trigger/door", "").status, 200);

  // The other program ends: the next try takes the port, and the API answers there.
  g_socket_service_stop(other);
  g_socket_listener_close(G_SOCKET_LISTENER(other));
  g_object_unref(other);
  advance(30);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return engine().listeningApiPort() == taken; }));
  EXPECT_EQ(send("GET", taken, "/v1/interactivity/door", engine().apiToken()).status, 403);
}

}  // namespace
}  // namespace interact
