// The kiosk layer on screen: the kiosk page over signage and back, never over the pairing code,
// one browser across versions, failed loads and private certificates, the runtime's requests
// (a page stuck in its script reloaded in a new process),
// titles only from the version's own page, and read-aloud from the page.
#include <gdk/gdkkeysyms.h>
#include <signal.h>

#include <sstream>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "kiosk_gui/kiosk_screen_fixture.hpp"
#include "support/gui_fixtures.hpp"
#include "widgets/linux_kiosk_approval.hpp"

using namespace kioskgui;
using lv::KioskPageState;
using lvtest::nearColour;
using lvtest::Rgb;

namespace {
const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const Rgb kBlue{0, 0, 255};
}  // namespace

TEST_F(KioskScreenTest, TheKioskPageCoversSignageUntilTheScheduleEnds) {
  show(lv::MqttState::campaignScreen);
  EXPECT_TRUE(centreTurns(kRed));
  kiosk->start("P1");
  deliver(schedule({campaign("A", "va", page("kiosk.html"))}));
  ASSERT_TRUE(surface->kioskOn());
  EXPECT_TRUE(kiosk->showing());
  EXPECT_FALSE(gtk_widget_get_child_visible(signage));  // laid out, neither painted nor touchable
  // The page, behind the simulator's private authority, loads and reports itself.
  ASSERT_TRUE(waitForState(KioskPageState::ready)) << cms().log().summary();
  EXPECT_TRUE(centreTurns(kGreen));
  EXPECT_GT(gtk_widget_get_allocated_width(signage), 0);
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud hook is live on the page (speech replaced: true)") == 1; }));
  EXPECT_EQ(logged("read-aloud ready on the page"), 1u);
  EXPECT_EQ(logged("page ready"), 1u);

  // The pointer is hidden over the page: before the page sets a cursor (the window's own is
  // then unset, its parent's counts) and after, when the pointer moves over it.
  GdkWindow* pageWindow = gtk_widget_get_window(surface->kioskView()->controller().widget());
  ASSERT_TRUE(pageWindow);
  // A cursor that shows nothing: the blank one, or a picture without a visible pixel.
  auto blank = [](GdkCursor* cursor) {
    if (gdk_cursor_get_cursor_type(cursor) == GDK_BLANK_CURSOR) return true;
    GdkPixbuf* image = gdk_cursor_get_image(cursor);
    if (!image) return false;
    bool invisible = gdk_pixbuf_get_has_alpha(image);
    const int n = gdk_pixbuf_get_n_channels(image), stride = gdk_pixbuf_get_rowstride(image);
    const guchar* px = gdk_pixbuf_read_pixels(image);
    for (int y = 0; invisible && y < gdk_pixbuf_get_height(image); ++y)
      for (int x = 0; invisible && x < gdk_pixbuf_get_width(image); ++x) invisible = px[y * stride + x * n + 3] == 0;
    g_object_unref(image);
    return invisible;
  };
  auto shownCursor = [&] {
    for (GdkWindow* w = pageWindow; w; w = gdk_window_get_parent(w))
      if (GdkCursor* cursor = gdk_window_get_cursor(w)) return blank(cursor) ? GDK_BLANK_CURSOR : GDK_ARROW;
    return GDK_ARROW;
  };
  EXPECT_EQ(shownCursor(), GDK_BLANK_CURSOR);
  for (int i = 0; i < 5; ++i) {
    GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
    motion->motion.window = GDK_WINDOW(g_object_ref(pageWindow));
    motion->motion.x = motion->motion.x_root = 100 + 20 * i;
    motion->motion.y = motion->motion.y_root = 100;
    motion->motion.time = GDK_CURRENT_TIME;
    gdk_event_set_device(motion, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(motion);
    gdk_event_free(motion);
    lvtest::pumpLoop(100);
  }
  lvtest::pumpLoop(500);
  EXPECT_EQ(shownCursor(), GDK_BLANK_CURSOR);
  EXPECT_TRUE(gdk_window_get_cursor(pageWindow)) << "the page set no cursor of its own";

  deliver(R"({"action":"clear_kiosk_campaign"})");
  advance(5);
  EXPECT_FALSE(surface->kioskOn());
  EXPECT_FALSE(kiosk->showing());
  EXPECT_TRUE(gtk_widget_get_child_visible(signage));
  EXPECT_TRUE(centreTurns(kRed));
}

TEST_F(KioskScreenTest, ThePairingCodeIsNeverCovered) {
  show(lv::MqttState::pairedScreen);
  json approvals = json::array({json{{"request_id", "R1"}, {"name", "Spring"}, {"schedule", json::object()}}});
  deliver(schedule({campaign("A", "va", page("kiosk.html"))}, json{{"approvals", approvals}}));
  EXPECT_TRUE(kiosk->ownsScreen());
  EXPECT_FALSE(kiosk->showing());  // signage (here the pairing code) is what people see
  EXPECT_FALSE(surface->kioskOn());
  EXPECT_TRUE(kiosk->approvalPrompt.value().has_value());
  EXPECT_EQ(surface->approvalOverlay()->prompt(), nullptr);
  EXPECT_TRUE(nearColour(centre(), kRed, 10));
  EXPECT_EQ(requestsFor("kiosk.html"), 0u);

  // Paired: the kiosk page and the prompt come.
  surface->setState(lv::MqttState::campaignScreen);
  EXPECT_TRUE(surface->kioskOn());
  EXPECT_TRUE(kiosk->showing());
  EXPECT_NE(surface->approvalOverlay()->prompt(), nullptr);
  surface->setState(lv::MqttState::pairedScreen);
  EXPECT_FALSE(surface->kioskOn());
  EXPECT_EQ(surface->approvalOverlay()->prompt(), nullptr);
  EXPECT_TRUE(nearColour(centre(), kRed, 10));
}

TEST_F(KioskScreenTest, VersionsShareOneBrowserAndOnlyANewAddressLoads) {
  show(lv::MqttState::campaignScreen);
  kiosk->start("P1");  // its tick switches a due version
  const std::string green = page("kiosk.html");
  const std::string blue = page("other.html", "#0000ff");
  deliver(schedule({campaign("A", "v1", green)}));
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  // The read-aloud set-up answers in real time; the clock moves on only once it is in.
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud hook is live") == 1; }));
  lv::LinuxKioskView* view = surface->kioskView();
  GtkWidget* browser = view->controller().widget();
  ASSERT_EQ(requestsFor("kiosk.html"), 1u);

  deliver(schedule({campaign("A", "v2", green)}));
  ASSERT_TRUE(waitForDownload("v2"));
  advance(5);
  ASSERT_EQ(kiosk->current->versionId, "v2");
  lvtest::pumpLoop(500);
  EXPECT_EQ(requestsFor("kiosk.html"), 1u);  // the same page stays
  EXPECT_EQ(surface->kioskView(), view);

  // Speech of the old page stops when another page comes.
  evaluate("speechSynthesis.speak(new SpeechSynthesisUtterance('Welcome'))");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return speech->speakingPid() > 0; }));
  const int speaking = speech->speakingPid();
  deliver(schedule({campaign("A", "v3", blue)}));
  ASSERT_TRUE(waitForDownload("v3"));
  advance(5);
  ASSERT_EQ(kiosk->current->versionId, "v3");
  EXPECT_EQ(speech->speakingPid(), 0);
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return ::kill(speaking, 0) != 0; }));
  // The state the old page left (its title given back after the speech) says nothing of the
  // new page: wait for the new address to be asked for and for its load to end.
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return requestsFor("other.html") >= 1; }));
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud ready on the page") == 2; }));
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  EXPECT_EQ(requestsFor("other.html"), 1u);
  EXPECT_EQ(surface->kioskView(), view);
  EXPECT_EQ(view->controller().widget(), browser);
  EXPECT_TRUE(centreTurns(kBlue));
}

TEST_F(KioskScreenTest, FailedLoadsReachTheRuntimeAndABackOffStartsThePageAfresh) {
  show(lv::MqttState::campaignScreen);
  kiosk->start("P1");
  const std::string missing = "https://localhost:" + std::to_string(lvtest::unusedLoopbackPort()) + "/kiosk.html";
  deliver(schedule({campaign("A", "va", missing)}));
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("page failed to load (code ") == 1; }, 20000));
  EXPECT_EQ(logged("at https://localhost/kiosk.html); reloading (1x)"), 1u);
  // The reload comes 5 s later and fails again; the third failure gives signage 2 minutes.
  advance(5);
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("page failed to load (code ") == 2; }, 20000));
  advance(10);
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("back to scheduled signage, retrying in 2 minutes") == 1; }, 20000));
  EXPECT_FALSE(surface->kioskOn());
  EXPECT_TRUE(centreTurns(kRed));
  const std::string good = page("kiosk.html");
  deliver(schedule({campaign("A", "vb", good)}));  // a due change ends the back-off
  ASSERT_TRUE(waitForDownload("vb"));
  advance(5);
  ASSERT_TRUE(surface->kioskOn());
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  EXPECT_TRUE(centreTurns(kGreen));
}

TEST_F(KioskScreenTest, ACertificateOfAnotherAuthorityStillFails) {
  const char* own = std::getenv("LUMENVIA_CA_FILE");
  const std::string saved = own ? own : "";
  show(lv::MqttState::campaignScreen);
  deliver(schedule({campaign("A", "va", page("kiosk.html"))}));  // documents come through the player's client
  setenv("LUMENVIA_CA_FILE", env->stack().otherCaFile().c_str(), 1);
  kiosk->reloadRequests.set(kiosk->reloadRequests.value() + 1);
  const bool failed = lvtest::runLoopUntil([] { return logged("page failed to load (code ") >= 1; }, lvtest::kEventBoundMs);
  setenv("LUMENVIA_CA_FILE", saved.c_str(), 1);
  ASSERT_TRUE(failed);
  EXPECT_NE(kiosk->pageState, KioskPageState::ready);
  EXPECT_EQ(logged("page ready"), 0u);
}

TEST_F(KioskScreenTest, TheRuntimesRequestsReachThePage) {
  show(lv::MqttState::campaignScreen);
  deliver(schedule({campaign("A", "va", page("kiosk.html"))}));
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  EXPECT_TRUE(kiosk->requestBack());
  ASSERT_TRUE(waitForState(KioskPageState::session));
  kiosk->endSessionRequests.set(kiosk->endSessionRequests.value() + 1);
  ASSERT_TRUE(waitForState(KioskPageState::idle));
  kiosk->reloadRequests.set(kiosk->reloadRequests.value() + 1);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return requestsFor("kiosk.html") == 2; }));
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  // The read-aloud shim is there again after the reload.
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud ready on the page") == 2; }));
}

// A page stuck in its script holds its web process, which never takes a plain load: the reload
// the runtime asks for goes to a new process, and the page's server sees it.
TEST_F(KioskScreenTest, APageStuckInItsScriptIsReloadedInANewProcess) {
  show(lv::MqttState::campaignScreen);
  deliver(schedule({campaign("A", "va", page("kiosk.html"))}));
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  ASSERT_TRUE(centreTurns(kGreen));
  lv::WebViewController& controller = surface->kioskView()->controller();
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return controller.webProcessId() > 0; }));
  const int stuckProcess = controller.webProcessId();
  EXPECT_EQ(evaluate("setTimeout(function(){for(;;){}},0);'stuck'"), "stuck");
  page("kiosk.html", "#0000ff");  // what the page's server gives from now on
  kiosk->reloadRequests.set(kiosk->reloadRequests.value() + 1);
  lvtest::pumpLoop(200);
  EXPECT_EQ(requestsFor("kiosk.html"), 1u);
  advance(6);  // the page is given 5 s to answer
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return requestsFor("kiosk.html") == 2; }, 30000));
  EXPECT_TRUE(centreTurns(kBlue));
  EXPECT_EQ(logged("page did not answer; reloading it in a new web process"), 1u);
  EXPECT_NE(controller.webProcessId(), stuckProcess);
  // A page that answers is reloaded in its own process.
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud ready on the page") == 2; }));
  const int answering = controller.webProcessId();
  page("kiosk.html", "#00ff00");
  kiosk->reloadRequests.set(kiosk->reloadRequests.value() + 1);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return requestsFor("kiosk.html") == 3; }, 30000));
  EXPECT_TRUE(centreTurns(kGreen));
  EXPECT_EQ(controller.webProcessId(), answering);
  EXPECT_EQ(logged("page did not answer"), 1u);
}

// While a new version's page of the same origin loads, the page it replaces is still the
// document on screen: what that page says counts for nothing, neither state nor read-aloud.
TEST_F(KioskScreenTest, ThePageBeingReplacedSpeaksNotForTheNewVersion) {
  show(lv::MqttState::campaignScreen);
  kiosk->start("P1");
  deliver(schedule({campaign("A", "v1", page("kiosk.html"))}));
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud hook is live") == 1; }));
  const std::string next = page("next.html", "#0000ff");
  cms().script("/media/next.html", lvsim::ScriptedAnswer::delayed(3000));  // the new page comes late
  deliver(schedule({campaign("A", "v2", next)}));
  ASSERT_TRUE(waitForDownload("v2"));
  advance(5);
  ASSERT_EQ(kiosk->current->versionId, "v2");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return requestsFor("next.html") == 1; }));
  EXPECT_EQ(evaluate("document.title = 'lqk:error'; 'said'"), "said");
  EXPECT_EQ(evaluate("document.title = 'lqk-say:{\"a\":\"speak\",\"text\":\"old\",\"n\":1}'; 'said'"), "said");
  lvtest::pumpLoop(300);
  EXPECT_EQ(logged("page error"), 0u);
  EXPECT_EQ(kiosk->pageState, KioskPageState::none);
  EXPECT_FALSE(speech->busy);
  // The new page, once it has come, is heard.
  ASSERT_TRUE(waitForState(KioskPageState::ready, 20000));
  EXPECT_TRUE(centreTurns(kBlue));
  EXPECT_EQ(logged("page error"), 0u);
}

TEST_F(KioskScreenTest, TitlesCountOnlyFromTheVersionsOwnPage) {
  show(lv::MqttState::campaignScreen);
  const std::string foreign = "http://127.0.0.1:" + std::to_string(cms().httpPort()) + "/media/foreign.html";
  cms().media().addFile("foreign.html",
                        "<!doctype html><html><body><script>document.title = 'lqk:error';"
                        "setTimeout(function () { document.title = 'lqk-say:{\"a\":\"speak\",\"text\":\"hi\"}'; }, 100);"
                        "</script></body></html>");
  deliver(schedule({campaign("A", "va", page("kiosk.html"))}));
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  evaluate("location.href = '" + foreign + "'");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return requestsFor("foreign.html") == 1; }));
  lvtest::pumpLoop(1500);
  EXPECT_EQ(kiosk->pageState, KioskPageState::ready);
  EXPECT_EQ(logged("page error"), 0u);
  EXPECT_EQ(logged("read-aloud: "), 0u);
  EXPECT_FALSE(speech->busy);
  // Said once for the page, however many of its messages come from elsewhere.
  EXPECT_EQ(logged("page messages refused: the page moved to http://127.0.0.1:"), 1u);
}

TEST_F(KioskScreenTest, ThePageReadsAloudThroughTheShim) {
  show(lv::MqttState::campaignScreen);
  deliver(schedule({campaign("A", "va", page("kiosk.html"))}));
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud hook is live") == 1; }));
  // A second injection into the same page does nothing.
  evaluate(lv::KioskSpeech::shimScript());
  evaluate("var u = new SpeechSynthesisUtterance('Guten Tag'); u.rate = 1.5; speechSynthesis.speak(u); 1");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::fileExists(programs.dir() + "/spoken.txt"); }));
  EXPECT_EQ(lv::trim(lv::readFileText(programs.dir() + "/spoken.txt").value_or("")), "Guten Tag");
  auto calls = programs.calls("espeak-ng");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"-v", "de", "-s", "263", "--stdin"}));  // the page's language
  EXPECT_EQ(logged("read-aloud: 9 characters (de-DE)"), 1u);
  EXPECT_EQ(logged("read-aloud hook is live"), 1u);
  // The page gets its own title back; a cancel from the page stops the speaking program.
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return evaluate("document.title") == "lqk:ready"; }, lvtest::kEventBoundMs));
  const int pid = speech->speakingPid();
  ASSERT_GT(pid, 0);
  evaluate("speechSynthesis.cancel(); 1");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return ::kill(pid, 0) != 0; }));
  EXPECT_EQ(logged("read-aloud: stopped by the page"), 1u);
  EXPECT_EQ(kiosk->pageState, KioskPageState::ready);

  // A long request travels whole; the speaker takes its first 4,000 characters.
  lv::removeFile(programs.dir() + "/spoken.txt");
  evaluate("speechSynthesis.speak(new SpeechSynthesisUtterance(new Array(5001).join('a'))); 1");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::fileExists(programs.dir() + "/spoken.txt"); }));
  EXPECT_EQ(logged("read-aloud: 5000 characters (de-DE)"), 1u);
  EXPECT_EQ(lv::trim(lv::readFileText(programs.dir() + "/spoken.txt").value_or("")), std::string(4000, 'a'));
}

// Requests a page makes in one go all reach the speaker, in order: two equal ones are spoken
// twice, and a cancel followed at once by a new request stops the old speech first.
TEST_F(KioskScreenTest, RequestsOfOneTurnAllReachTheSpeaker) {
  show(lv::MqttState::campaignScreen);
  deliver(schedule({campaign("A", "va", page("kiosk.html"))}));
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud hook is live") == 1; }));
  evaluate("speechSynthesis.speak(new SpeechSynthesisUtterance('twice over'));"
           "speechSynthesis.speak(new SpeechSynthesisUtterance('twice over')); 1");
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud: 10 characters") == 2; }));
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return speech->speakingPid() > 0; }));
  const int first = speech->speakingPid();
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::fileExists(programs.dir() + "/spoken.txt"); }));
  lv::removeFile(programs.dir() + "/spoken.txt");
  ::kill(first, SIGTERM);  // the first one has been said
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::fileExists(programs.dir() + "/spoken.txt"); }));
  EXPECT_EQ(lv::trim(lv::readFileText(programs.dir() + "/spoken.txt").value_or("")), "twice over");
  EXPECT_EQ(programs.calls("espeak-ng").size(), 2u);
  ASSERT_GT(speech->speakingPid(), 0);
  EXPECT_NE(speech->speakingPid(), first);

  const int old = speech->speakingPid();
  lv::removeFile(programs.dir() + "/spoken.txt");
  evaluate("speechSynthesis.cancel(); speechSynthesis.speak(new SpeechSynthesisUtterance('new text')); 1");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return ::kill(old, 0) != 0; })) << "the old speech goes on";
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::fileExists(programs.dir() + "/spoken.txt"); }));
  EXPECT_EQ(lv::trim(lv::readFileText(programs.dir() + "/spoken.txt").value_or("")), "new text");
  EXPECT_EQ(logged("read-aloud: stopped by the page"), 1u);
  EXPECT_EQ(programs.calls("espeak-ng").size(), 3u);
}

// A page that asks for 100 texts in one turn, more than the player holds at once: every one is
// spoken, in order, and none is dropped.
TEST_F(KioskScreenTest, AHundredRequestsOfOneTurnAreAllSpokenInOrder) {
  const std::string heard = programs.dir() + "/heard.txt";
  programs.add("espeak-ng", "cat >> '" + heard + "'; echo >> '" + heard + "'");
  show(lv::MqttState::campaignScreen);
  deliver(schedule({campaign("A", "va", page("kiosk.html"))}));
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud hook is live") == 1; }));
  evaluate("for (var i = 1; i <= 100; i++) speechSynthesis.speak(new SpeechSynthesisUtterance('text ' + i)); 1");
  auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(lv::readFileText(heard).value_or(""));
    for (std::string line; std::getline(in, line);)
      if (!lv::trim(line).empty()) out.push_back(lv::trim(line));
    return out;
  };
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lines().size() >= 100; }, 90000)) << lines().size() << " spoken";
  const std::vector<std::string> spoken = lines();
  ASSERT_EQ(spoken.size(), 100u);
  for (size_t i = 0; i < spoken.size(); ++i) EXPECT_EQ(spoken[i], "text " + std::to_string(i + 1));
  EXPECT_EQ(logged("dropped"), 0u);
}

// A page that asks to read aloud and sets its own title in the same turn, as a page does that
// changes its title on every step; then two more such turns while the first request speaks.
// Sees each request spoken once, in order, the page's states reaching the runtime, and the
// page left with its own title.
TEST_F(KioskScreenTest, ARequestMadeInTheSameTurnAsATitleIsSpokenOnce) {
  show(lv::MqttState::campaignScreen);
  deliver(schedule({campaign("A", "va", page("kiosk.html"))}));
  ASSERT_TRUE(waitForState(KioskPageState::ready));
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud hook is live") == 1; }));
  const std::string spoken = programs.dir() + "/spoken.txt";
  auto said = [&] { return lv::trim(lv::readFileText(spoken).value_or("")); };

  evaluate("speechSynthesis.speak(new SpeechSynthesisUtterance('first words')); document.title = 'lqk:session'; 1");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::fileExists(spoken); })) << "the request was never spoken";
  EXPECT_EQ(said(), "first words");
  EXPECT_TRUE(waitForState(KioskPageState::session));
  const int first = speech->speakingPid();
  ASSERT_GT(first, 0);

  evaluate("speechSynthesis.speak(new SpeechSynthesisUtterance('the second')); document.title = 'lqk:idle'; 1");
  evaluate("speechSynthesis.speak(new SpeechSynthesisUtterance('third request')); document.title = 'lqk:ready'; 1");
  ASSERT_TRUE(lvtest::runLoopUntil([] { return logged("read-aloud: 13 characters") == 1; }));
  EXPECT_EQ(logged("read-aloud: 10 characters"), 1u);
  lv::removeFile(spoken);
  ::kill(first, SIGTERM);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::fileExists(spoken); }));
  EXPECT_EQ(said(), "the second");
  const int second = speech->speakingPid();
  lv::removeFile(spoken);
  ::kill(second, SIGTERM);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return lv::fileExists(spoken); }));
  EXPECT_EQ(said(), "third request");

  // Nothing is said twice, however often a request went before the player took it.
  lvtest::pumpLoop(2000);
  EXPECT_EQ(logged("read-aloud: 11 characters"), 1u);
  EXPECT_EQ(logged("read-aloud: 10 characters"), 1u);
  EXPECT_EQ(logged("read-aloud: 13 characters"), 1u);
  EXPECT_EQ(programs.calls("espeak-ng").size(), 3u);
  EXPECT_EQ(evaluate("document.title"), "lqk:ready");
  EXPECT_EQ(kiosk->pageState, KioskPageState::ready);
}
