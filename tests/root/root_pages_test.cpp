// Web pages of a campaign zone in the player as it ships, served by a page server of the test's
// own: each showing of a page loads it at its turn, so a web-app page greets the player with
// that showing's own start and can end its item every time, an animation starts from its first
// frame, a zone of many pages keeps one page element and one warm web process alive, and a
// page's dialogs never reach the screen. What a page may take of the device: its IndexedDB files
// stop at the storage bound (the bytes on disk under HOME say so), a warm web process past its
// memory bound is replaced before the page's next showing, and a page whose process passes the
// hard bound while it shows is ended and counts as a page not shown, while the player plays on.
// A page stuck in its script is reloaded in a new process by the frozen-page watch.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "core/clock.hpp"
#include "core/paths.hpp"
#include "platform/loopback_server.hpp"
#include "platform/warm_web_process.hpp"
#include "platform/web_process_memory.hpp"
#include "platform/web_storage_quota.hpp"
#include "platform/web_view.hpp"
#include "root/root_fixture.hpp"
#include "services/linux_pop.hpp"
#include "support/gui_fixtures.hpp"
#include "support/offscreen_shots.hpp"
#include "support/page_elements.hpp"
#include "support/proc_status.hpp"
#include "utils/debug_log.hpp"

namespace {

using lv::MqttState;
using nlohmann::json;

// Away from the middle, where a page element shows its progress indicator until it has loaded.
constexpr int kSampleX = 480, kSampleY = 270;

json fullZone(json items) {
  return {{"id", 1}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"mediaItems", std::move(items)}};
}

json imageItem(const std::string& url, int seconds) {
  return {{"id", "still"}, {"item_id", "still"}, {"mediaType", "image"}, {"mediaUrl", url},
          {"settings", {{"duration", seconds}, {"transition", "none"}}}};
}

json pageItem(const std::string& id, const std::string& url, int seconds) {
  return {{"id", id}, {"item_id", id}, {"mediaType", "text/html"}, {"mediaUrl", url}, {"settings", {{"duration", seconds}}}};
}

double wallSeconds(lv::WallTime t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// A page server on 127.0.0.1: every path answers with the page registered for it.
class PageServer {
 public:
  PageServer()
      : server_(0, [](const lv::HttpRequestHead&) { return std::nullopt; }, [this](const lv::HttpRequestHead& head) {
          ++requests_[head.path];
          auto page = pages_.find(head.path);
          if (page == pages_.end()) return lv::HttpReply{404, "text/plain", "none"};
          return lv::HttpReply{page->second.first, "text/html", page->second.second};
        }) {}
  // The page's address; its server answers with that status.
  std::string add(const std::string& path, const std::string& html, int status = 200) {
    pages_[path] = {status, html};
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  int requests(const std::string& path) const {
    auto r = requests_.find(path);
    return r == requests_.end() ? 0 : r->second;
  }

 private:
  std::map<std::string, std::pair<int, std::string>> pages_;
  std::map<std::string, int> requests_;
  lv::LoopbackServer server_;
};

// The page SDK as a web-app page uses it over the title channel: at the welcome it reports the
// welcome's start time as an event and asks to end its item at once.
constexpr const char* kStoppingWebApp = R"(<html><body style="margin:0;background:#ff0000"><script>
var outbox = [], number = 0, counter = 0;
function send(m) {
  m.__lumenvia = 1;
  outbox.push({i: ++number, m: m});
  document.title = 'lqa:' + (++counter) + ':' + JSON.stringify(outbox);
}
window.__lumenviaSdk = {
  receive: function (text) {
    var m = JSON.parse(text);
    if (m.type !== 'welcome') return;
    send({type: 'call', method: 'sendEvent', args: ['info', 'welcome', String(m.state.playbackInfo.reason.timestamp)]});
    send({type: 'call', method: 'stopThisItem', args: [0]});
  },
  ack: function (upTo) { outbox = outbox.filter(function (e) { return e.i > upTo; }); }
};
send({type: 'hello'});
</script></body></html>)";

// Sets an environment variable for the test's life.
struct Setting {
  Setting(const char* name, const char* value) : name_(name) { g_setenv(name, value, TRUE); }
  ~Setting() { g_unsetenv(name_); }
  const char* name_;
};

uint64_t bytesUnder(const std::string& folder) {
  namespace fs = std::filesystem;
  uint64_t bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error)) bytes += it->file_size(error);
  return bytes;
}

class RootPages : public lvtest::RootTest {
 protected:
  void TearDown() override {
    lv::WarmWebProcess::limitKiB.reset();
    lv::WebViewController::processEndKiB.reset();
    lvtest::RootTest::TearDown();
  }
  // The one page on screen once its web process has named itself, or nullptr.
  lv::LinuxWebView* namedPage() const {
    auto p = pages();
    return p.size() == 1 && p.front()->state().controller().webProcessId() != 0 ? p.front() : nullptr;
  }
  std::string pageTitle() const {
    lv::LinuxWebView* page = namedPage();
    const char* title = page && page->state().ready()
                            ? webkit_web_view_get_title(WEBKIT_WEB_VIEW(page->state().controller().widget()))
                            : nullptr;
    return title ? title : "";
  }
  std::vector<lv::LinuxWebView*> pages() const { return lvtest::pageElements(window_); }
  void showCampaign(const std::string& syncId, json items) {
    command(campaignMessage(syncId, json::array({fullZone(std::move(items))})));
    ASSERT_TRUE(ackFor(syncId).has_value());
    ASSERT_TRUE(settle([&] { return player().state == MqttState::campaignScreen; }));
  }
  // The proof-of-play entries of a content so far: (plays, seconds played).
  std::pair<long long, long long> playsOf(const std::string& contentId) const {
    long long plays = 0, seconds = 0;
    for (const lv::PopEntry& e : lv::LinuxPop::instance().queue().entries())
      if (e.content_id == contentId) {
        plays += e.play_count;
        seconds += e.playback_time;
      }
    return {plays, seconds};
  }
};

TEST_F(RootPages, AWebAppPageInATwoItemZoneEndsItsItemAtEveryShowingAndIsWelcomedWithItsOwnStart) {
  startRoot("ROOTPG1");
  cms().media().addFile("still.png", lvtest::solidPngBytes({0x00, 0x00, 0xff}, 64, 36));
  PageServer server;
  const std::string app = server.add("/web-app-instance-offline/wa-7/index.html", kStoppingWebApp);
  json appItem = {{"id", "stopping-app"}, {"item_id", "stopping-app"}, {"mediaType", "web_app_instance"}, {"mediaUrl", app},
                  {"settings", {{"duration", 20}}}};
  showCampaign("stops", json::array({imageItem(cms().mediaUrl("still.png"), 3), appItem}));

  for (int showing = 0; showing < 3; ++showing) {
    SCOPED_TRACE(showing);
    ASSERT_TRUE(settle([&] { return pages().empty(); })) << "the page's element stayed after its turn";
    // The page's turn: its element is made when the item has passed its gates.
    ASSERT_TRUE(settle([&] { return !pages().empty(); })) << "the page's turn never came";
    const double start = wallSeconds(lv::Clock::instance().now());
    const size_t events = published("app_event").size();
    ASSERT_TRUE(settle([&] { return published("app_event").size() > events; })) << "the page was not welcomed";
    const double asked = wallSeconds(lv::Clock::instance().now());
    const json event = published("app_event")[events].json();
    EXPECT_EQ(event.value("code", ""), "welcome");
    EXPECT_EQ(event.value("app_instance_id", ""), "wa-7");
    EXPECT_LE(std::fabs(std::stod(event.value("message", "0")) - std::floor(start)), 1.0)
        << "the welcome did not carry this showing's start";
    // The stop ends the item at once; its element goes with the fade-out of 500 ms.
    ASSERT_TRUE(settle([&] { return pages().empty(); }, 5000)) << "the page's stop request did not end its item";
    EXPECT_LE(wallSeconds(lv::Clock::instance().now()) - asked, 1.0);
  }
  // Proof of play has the three short showings, not three of 20 s.
  EXPECT_TRUE(settle([&] { return playsOf("stopping-app").first >= 3; })) << "the showings were not all reported";
  const auto [plays, seconds] = playsOf("stopping-app");
  EXPECT_EQ(plays, 3);
  EXPECT_LT(seconds, 3 * 5);
  EXPECT_GE(server.requests("/web-app-instance-offline/wa-7/index.html"), 3);
}

TEST_F(RootPages, APageWithAOneShotAnimationShowsItsFirstFrameAtEachShowing) {
  startRoot("ROOTPG2");
  cms().media().addFile("still.png", lvtest::solidPngBytes({0x00, 0x00, 0xff}, 64, 36));
  PageServer server;
  const std::string page = server.add("/fade.html", R"(<html><head><style>
@keyframes redToGreen { from { background: #ff0000 } to { background: #00ff00 } }
body { margin: 0; animation: redToGreen 6s linear forwards; }
</style></head><body></body></html>)");
  showCampaign("fades", json::array({pageItem("fade", page, 4), imageItem(cms().mediaUrl("still.png"), 4)}));

  for (int showing = 0; showing < 3; ++showing) {
    SCOPED_TRACE(showing);
    ASSERT_TRUE(settle([&] { return !pages().empty(); })) << "the page's turn never came";
    // The first picture of the page on screen (red and green, not the image's blue).
    uint32_t first = 0;
    ASSERT_TRUE(settle([&] {
      const uint32_t c = lvtest::windowPixel(window_, kSampleX, kSampleY);
      const uint32_t r = c >> 16 & 0xff, g = c >> 8 & 0xff, b = c & 0xff;
      if ((r > 0x40 || g > 0x40) && b < 0x40) first = c;
      return first != 0;
    })) << "the page never showed";
    const uint32_t red = first >> 16 & 0xff, green = first >> 8 & 0xff;
    EXPECT_GT(red, 2 * green) << std::hex << first << ": the animation did not start at the page's turn";
    ASSERT_TRUE(settle([&] { return pages().empty(); })) << "the page never left";
  }
  EXPECT_GE(server.requests("/fade.html"), 3) << "a showing did not load the page";
}

TEST_F(RootPages, AZoneOfTwelvePagesKeepsAtMostTwoWebProcessesAndTwoPageElements) {
  startRoot("ROOTPG3");
  PageServer server;
  json items = json::array();
  for (int i = 0; i < 12; ++i) {
    const std::string path = "/page-" + std::to_string(i) + ".html";
    const std::string html = "<html><body style=\"margin:0;background:#" + std::string(i % 2 ? "ff0000" : "00ff00") +
                             "\">" + std::to_string(i) + "</body></html>";
    items.push_back(pageItem("page-" + std::to_string(i), server.add(path, html), 1));
  }
  const int startsBefore = lv::WebEngine::webProcessStarts();
  showCampaign("twelve", items);

  size_t mostPages = 0, mostProcesses = 0;
  auto allShown = [&] {
    mostPages = std::max(mostPages, pages().size());
    mostProcesses = std::max(mostProcesses, lvtest::liveWebProcesses().size());
    for (int i = 0; i < 12; ++i)
      if (server.requests("/page-" + std::to_string(i) + ".html") < 2) return false;
    return true;
  };
  // Every page twice: 24 turns of a second and a half.
  ASSERT_TRUE(settle(allShown, 90000)) << "not every page showed twice";
  EXPECT_LE(mostPages, 2u);
  EXPECT_LE(mostProcesses, 2u);
  EXPECT_LE(lv::WebEngine::webProcessStarts() - startsBefore, 2) << "pages started web processes of their own";
}

// A page that calls alert(), confirm() and prompt() once it is up and, when they answered
// nothing, no and null, a second later paints itself cyan (magenta at once for other answers).
// Sees the whole zone cyan (no dialog over it, the script not held by one) and each dialog's
// kind and text in the debug log.
TEST_F(RootPages, APagesDialogsAreAnsweredAtOnceAndNeverShown) {
  startRoot("ROOTPG4");
  PageServer server;
  const std::string page = server.add("/dialogs.html", R"(<html><body style="margin:0;background:#0000ff"><script>
setTimeout(function () {
  var answers = [String(alert('Session expired')), String(confirm('Stay signed in?')), String(prompt('Your name?', 'guest'))];
  if (answers.join(',') !== 'undefined,false,null') { document.body.style.background = '#ff00ff'; return; }
  setTimeout(function () { document.body.style.background = '#00ffff'; }, 1000);
}, 300);
</script></body></html>)");
  showCampaign("dialogs", json::array({pageItem("dialogs", page, 600)}));
  auto everywhere = [&](uint32_t colour) {
    for (auto [x, y] : {std::pair{kSampleX, kSampleY}, {960, 540}, {1440, 810}, {960, 300}, {60, 1020}})
      if (lvtest::windowPixel(window_, x, y) != colour) return false;
    return true;
  };
  EXPECT_TRUE(settle([&] { return everywhere(0x00ffff); }))
      << "the zone shows " << std::hex << lvtest::windowPixel(window_, 960, 540) << " (magenta: wrong answers)";
  const std::string log = lv::readFileText(lv::debugLogPath()).value_or("");
  const std::string origin = page.substr(0, page.find('/', std::string("http://").size()));
  EXPECT_NE(log.find("(alert) on " + origin + ": Session expired"), std::string::npos) << log;
  EXPECT_NE(log.find("(confirm) on " + origin + ": Stay signed in?"), std::string::npos);
  EXPECT_NE(log.find("(prompt) on " + origin + ": Your name?"), std::string::npos);
}

// A page that puts ten-MiB files into IndexedDB, plain and inside records, until it is refused.
constexpr const char* kDatabaseFlood = R"(<html><body style="margin:0;background:#ff0000"><script>
var stored = 0;
var open = indexedDB.open('flood', 1);
open.onupgradeneeded = function () { open.result.createObjectStore('files'); };
open.onsuccess = function () {
  var db = open.result;
  function next() {
    if (stored >= 60) { document.title = 'stored all ' + stored; return; }
    var file = new Blob([new Uint8Array(10 << 20).fill(stored + 1)]);
    try {
      var tx = db.transaction('files', 'readwrite');
      tx.objectStore('files').put(stored % 2 ? {picture: file, n: stored} : file, 'k' + stored);
      tx.oncomplete = function () { stored++; next(); };
      tx.onabort = function () { document.title = 'refused ' + stored + ' ' + (tx.error && tx.error.name); };
    } catch (e) {
      document.title = 'refused ' + stored + ' ' + e.name;
    }
  }
  next();
};
</script></body></html>)";

TEST_F(RootPages, AnIndexedDatabaseFloodOfFilesStopsAtTheStorageBound) {
  startRoot("ROOTSB1");
  PageServer server;
  const std::string flood = server.add("/flood.html", kDatabaseFlood);
  showCampaign("flood", json::array({pageItem("flood", flood, 600)}));
  ASSERT_TRUE(settle([&] { return pageTitle().rfind("refused", 0) == 0 || pageTitle().rfind("stored all", 0) == 0; },
                     120000))
      << "the page never ended its flood: " << pageTitle();
  EXPECT_NE(pageTitle().find("QuotaExceededError"), std::string::npos) << pageTitle();
  const uint64_t onDisk = bytesUnder(lv::joinPath(lv::Paths::get().stateDir, "web"));
  EXPECT_LE(onDisk, lv::kPageOriginStorageBytes + (16u << 20)) << "bytes of page data on disk";
  EXPECT_GE(onDisk, lv::kPageOriginStorageBytes - (32u << 20)) << "the page was refused long before its bound";
  // A later showing finds the files on disk and is refused at once.
  lv::LinuxWebView* page = namedPage();
  ASSERT_NE(page, nullptr);
  (void)page->state().controller().loadUrl(flood);
  ASSERT_TRUE(settle([&] { return pageTitle() == "refused 0 QuotaExceededError"; })) << pageTitle();
  EXPECT_LE(bytesUnder(lv::joinPath(lv::Paths::get().stateDir, "web")), onDisk + (1u << 20));
}

// The warm process past its bound ("LUMENVIA_WEB_PROCESS_LIMIT_MIB", here 64 MiB: more than a
// process without a page holds, less than one whose page keeps 96 MiB) is replaced before the
// page leaves or while the picture shows: the page's next showing is in the process started
// before its turn.
TEST_F(RootPages, AWarmProcessPastItsBoundIsReplacedBeforeThePagesNextShowing) {
  Setting limit("LUMENVIA_WEB_PROCESS_LIMIT_MIB", "64");
  startRoot("ROOTSB2");
  cms().media().addFile("still.png", lvtest::solidPngBytes({0x00, 0x00, 0xff}, 64, 36));
  PageServer server;
  const std::string page = server.add("/red.html", "<html><body style=\"margin:0;background:#ff0000\"><script>"
                                                   "window.kept = new Uint8Array(96 << 20).fill(1);</script></body></html>");
  showCampaign("replaced", json::array({pageItem("red", page, 8), imageItem(cms().mediaUrl("still.png"), 8)}));
  ASSERT_TRUE(settle([&] { return namedPage() != nullptr; })) << "the page never showed";
  const int first = namedPage()->state().controller().webProcessId();
  ASSERT_TRUE(settle([&] { return pages().empty(); })) << "the page never left";
  std::vector<int> before;
  ASSERT_TRUE(settle([&] {
    before = lvtest::liveWebProcesses();
    return pages().empty() && std::find(before.begin(), before.end(), first) == before.end() && !before.empty();
  })) << "no new process while the picture showed, or the full one stayed";
  ASSERT_TRUE(settle([&] { return namedPage() != nullptr; }, 60000)) << "the page did not show again";
  const int next = namedPage()->state().controller().webProcessId();
  EXPECT_NE(next, first);
  EXPECT_NE(std::find(before.begin(), before.end(), next), before.end())
      << "the page's process started at its turn; the one before held "
      << lv::processResidentAnonymousKiB(before.front()).value_or(-1) << " KiB";
}

// A page that takes memory without end: past the hard bound ("LUMENVIA_WEB_PROCESS_END_MIB",
// here 200 MiB) its process is ended, the page shows as failed, its showing is not reported
// as played, and the zone goes on with its picture. The showing is long enough for a busy
// machine to reach the bound within it; a page that never reaches it plays as any page does.
constexpr const char* kMemoryHog = R"(<html><body style="margin:0;background:#ff0000"><script>
var held = [];
function grow() {
  for (var i = 0; i < 4; i++) { var a = new Uint8Array(16 << 20); a.fill(7); held.push(a); }
  document.title = 'holding ' + held.length * 16;
  if (held.length < 48) setTimeout(grow, 20);
}
setTimeout(grow, 300);
</script></body></html>)";

TEST_F(RootPages, APagePastTheHardMemoryBoundIsEndedAsAFailedPageAndThePlayerPlaysOn) {
  Setting bound("LUMENVIA_WEB_PROCESS_END_MIB", "200");
  int exits = 0;
  auto keepExit = lv::LinuxWebViewState::exitProcess;
  lv::LinuxWebViewState::exitProcess = [&](int) { ++exits; };
  startRoot("ROOTSB3");
  cms().media().addFile("still.png", lvtest::solidPngBytes({0x00, 0x00, 0xff}, 64, 36));
  PageServer server;
  const std::string hog = server.add("/hog.html", kMemoryHog);
  showCampaign("hog", json::array({pageItem("hog", hog, 20), imageItem(cms().mediaUrl("still.png"), 3)}));
  ASSERT_TRUE(settle([&] { return namedPage() != nullptr; })) << "the page never showed";
  lv::LinuxWebView* page = namedPage();
  const int process = page->state().controller().webProcessId();
  // The page is loaded again at once, as any failed page is, and ended again as it grows.
  ASSERT_TRUE(settle([&] {
    return page->state().lastLoadEnd() == std::string(lv::kLoadFailedPrefix) + lv::kProcessMemoryFailure &&
           page->noticeShown();
  })) << "the page was not ended as a failed page";
  EXPECT_TRUE(settle([&] {
    const std::vector<int> live = lvtest::liveWebProcesses();
    return std::find(live.begin(), live.end(), process) == live.end();
  })) << "the page's process lives on";
  // The zone plays on: the picture's turn comes and is reported, the ended page's is not.
  ASSERT_TRUE(settle([&] { return playsOf("still").first >= 1; }, 60000)) << "the zone did not go on";
  EXPECT_EQ(playsOf("hog").first, 0);
  EXPECT_EQ(player().state, MqttState::campaignScreen);
  EXPECT_EQ(exits, 0);
  lv::LinuxWebViewState::exitProcess = keepExit;
}


// Four zones side by side, each one page: one its server answers as it should, three it
// answers 404, 500 and 503 with an HTML page of its own. Sees the good page's showings reported
// as played, and none of the others, which show what their server sent (no failed-page notice).
TEST_F(RootPages, APageWhoseServerAnswersAnErrorStatusIsNotReportedAsPlayed) {
  startRoot("ROOTST1");
  PageServer server;
  struct Page {
    const char* id;
    int status;
  };
  const std::vector<Page> list = {{"good", 200}, {"missing", 404}, {"broken", 500}, {"busy", 503}};
  json zones = json::array();
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string body = list[i].status == 200
                                 ? "<html><body style=\"margin:0;background:#00ff00\">open</body></html>"
                                 : "<html><body><h1>" + std::to_string(list[i].status) + " from the server</h1></body></html>";
    const std::string url = server.add(std::string("/") + list[i].id + ".html", body, list[i].status);
    zones.push_back({{"id", int(i) + 1}, {"x", int(i) * 480}, {"y", 0}, {"width", 480}, {"height", 1080},
                     {"mediaItems", json::array({pageItem(list[i].id, url, 3)})}});
  }
  command(campaignMessage("statuses", zones));
  ASSERT_TRUE(ackFor("statuses").has_value());
  ASSERT_TRUE(settle([&] { return player().state == MqttState::campaignScreen; }));
  auto answered = [&] {
    int errors = 0;
    for (lv::LinuxWebView* page : pages()) errors += page->state().loadEnds() > 0 && page->state().answeredError();
    return errors;
  };
  ASSERT_TRUE(settle([&] { return answered() == 3; }, 40000)) << "the error pages did not all load";
  ASSERT_TRUE(settle([&] { return playsOf("good").first >= 2; }, 60000)) << "the good page was not reported";
  for (const Page& p : list) {
    if (p.status == 200) continue;
    EXPECT_EQ(playsOf(p.id).first, 0) << p.id;
    EXPECT_GE(server.requests(std::string("/") + p.id + ".html"), 1) << p.id;
  }
  for (lv::LinuxWebView* page : pages()) EXPECT_FALSE(page->noticeShown());
}

// A zone's page stuck in its script holds its web process: the frozen-page watch notices the
// frame counter stopped, and reloads the page in a new process, which the page's server sees.
TEST_F(RootPages, APageStuckInItsScriptIsReloadedInANewProcessByTheFrozenPageWatch) {
  int exits = 0;
  auto keepExit = lv::LinuxWebViewState::exitProcess;
  lv::LinuxWebViewState::exitProcess = [&](int) { ++exits; };
  startRoot("ROOTFZ1");
  PageServer server;
  const std::string url = server.add("/moving.html", "<html><body style=\"margin:0;background:#00ff00\">moving</body></html>");
  showCampaign("frozen", json::array({pageItem("moving", url, 3600)}));
  ASSERT_TRUE(settle([&] { return namedPage() != nullptr && namedPage()->showsPage(); })) << "the page never showed";
  lv::LinuxWebViewState& state = namedPage()->state();
  const int stuck = state.controller().webProcessId();
  advance(lv::Millis(10000), lv::Millis(1000));
  ASSERT_TRUE(settle([&] { return state.framesSeen(); })) << "the frame counter never answered";
  auto answer = lv::launch(lvtest::scriptAnswer(state.controller().evaluateJavaScript("setTimeout(function(){for(;;){}},0);1")));
  ASSERT_TRUE(settle([&] { return answer.isDone(); }));
  for (int step = 0; step < 30 && !state.stallPolicy().reloaded; ++step) advance(lv::Millis(5000), lv::Millis(1000));
  ASSERT_TRUE(state.stallPolicy().reloaded) << "the watch never asked for a reload";
  ASSERT_TRUE(settle([&] { return server.requests("/moving.html") == 2; })) << "the reload never reached the server";
  EXPECT_TRUE(settle([&] { return state.controller().webProcessId() != 0 && state.controller().webProcessId() != stuck; }));
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(player().state, MqttState::campaignScreen);
  lv::LinuxWebViewState::exitProcess = keepExit;
}

// The playlist that follows a campaign takes the campaign zone's warm web process over: its
// page shows in that process, and no process is started for it.
TEST_F(RootPages, APlaylistAfterACampaignShowsItsPageInTheZonesWarmProcess) {
  startRoot("ROOTPL1");
  cms().media().addFile("still.png", lvtest::solidPngBytes({0x00, 0x00, 0xff}, 64, 36));
  PageServer server;
  const std::string page = server.add("/red.html", "<html><body style=\"margin:0;background:#ff0000\"></body></html>");
  showCampaign("before", json::array({pageItem("red", page, 3), imageItem(cms().mediaUrl("still.png"), 3)}));
  ASSERT_TRUE(settle([&] { return namedPage() != nullptr; })) << "the campaign's page never showed";
  const int process = namedPage()->state().controller().webProcessId();
  ASSERT_TRUE(settle([&] { return pages().empty(); })) << "the campaign's page never left";
  const int starts = lv::WebEngine::webProcessStarts();

  auto medium = [](const std::string& url) {
    return json{{"settings", {{"duration", "3"}, {"transition", "none"}, {"volume", "1"}}},
                {"schedule", {{"always_play", true}}},
                {"mediaType", "file"},
                {"mediaUrl", url}};
  };
  json playlist = {{"name", "after"}, {"id", "after"}, {"playback_type", "playlist"}, {"is_paused", false},
                   {"playlist_schedule", {{"always_play", true}}},
                   {"playback", {{"mode", "loop"}, {"count", 0}, {"order", "sequence"}}},
                   {"default", {{"duration", "3"}, {"transition", "none"}}},
                   {"media", json::array({medium(cms().mediaUrl("still.png")), medium(page)})}};
  mqtt().publishPlaylist(code, {{"action", "publish_playlist"}, {"sender", "cms"},
                                {"data", {{"success", true}, {"message", "ok"}, {"playback_type", "playlist"},
                                          {"playlists", json::array({playlist})}}}});
  ASSERT_TRUE(settle([&] { return player().state == MqttState::playlistScreen; }, 60000)) << "the playlist never played";
  ASSERT_TRUE(settle([&] { return namedPage() != nullptr; }, 60000)) << "the playlist's page never showed";
  EXPECT_EQ(namedPage()->state().controller().webProcessId(), process);
  EXPECT_EQ(lv::WebEngine::webProcessStarts(), starts);
}

}  // namespace
