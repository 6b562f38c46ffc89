// The web view adapter against the real engine, in a window on a private X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "core/notifier.hpp"
#include "core/paths.hpp"
#include "platform/web_view.hpp"
#include "utils/local_media_path.hpp"
#include "platform/web_editable_focus.hpp"
#include "platform/web_view.hpp"
#include "services/linux_maintenance_shortcut.hpp"
#include "support/gui_fixtures.hpp"
#include "support/proc_status.hpp"
#include "web_view_fixture.hpp"

namespace {

using lvtest::WebViewTest;
using lv::json;
using lv::Millis;

// The web processes that are children of this process.
std::set<int> webProcesses() {
  std::set<int> out;
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  while (const gchar* name = g_dir_read_name(dir)) {
    int pid = atoi(name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(name) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string comm = line.substr(open + 1, close - open - 1);
    int ppid = 0;
    char state = 0;
    if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == getpid() && comm.rfind("WebKitWebProces", 0) == 0 && state != 'Z') out.insert(pid);
  }
  g_dir_close(dir);
  return out;
}

TEST_F(WebViewTest, LoadsALocalPageAndReportsEveryTitleChange) {
  std::string url = page("titles.html",
                         "<html><head><title>one</title></head><body><script>"
                         "setTimeout(function(){document.title='two';},100);"
                         "setTimeout(function(){document.title='three';},200);"
                         "</script></body></html>");
  EXPECT_FALSE(controller_.ready());
  int readyChanges = 0;
  lv::ListenerHandle counting(controller_, [&] { ++readyChanges; });
  start(url);
  EXPECT_EQ(readyChanges, 1);
  ASSERT_TRUE(waitForLoadEnds(1));
  EXPECT_EQ(loadEnds_.front(), url);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return !titles_.empty() && titles_.back() == "three"; }));
  std::vector<std::string> changes;
  for (const auto& t : titles_)
    if (!t.empty() && (changes.empty() || changes.back() != t)) changes.push_back(t);
  EXPECT_EQ(changes, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(controller_.currentUrl(), url);
}

TEST_F(WebViewTest, RunsJavaScriptWithAndWithoutAResult) {
  start(page("js.html", "<html><body><script>window.answer = 42;</script></body></html>"));
  ASSERT_TRUE(waitForLoadEnds(1));
  EXPECT_EQ(evaluate("window.answer"), json(42));
  EXPECT_EQ(evaluate("'a' + 'b'"), json("ab"));
  EXPECT_EQ(evaluate("1.5"), json(1.5));
  EXPECT_EQ(evaluate("true"), json(true));
  EXPECT_EQ(evaluate("undefined"), json(nullptr));
  EXPECT_EQ(evaluate("({list: [1, 'x'], nested: {ok: true}})"), json::parse(R"({"list":[1,"x"],"nested":{"ok":true}})"));

  lvtest::runTask(awaitFuture(controller_.runJavaScript("document.title = 'set by script'")));
  EXPECT_EQ(evaluate("document.title"), json("set by script"));

  try {
    evaluate("throw new Error('boom')");
    ADD_FAILURE() << "no error";
  } catch (const lv::JavaScriptError& e) {
    EXPECT_FALSE(e.timedOut());
    EXPECT_NE(std::string(e.what()).find("boom"), std::string::npos) << e.what();
  }
}

TEST_F(WebViewTest, AScriptThatDoesNotAnswerInTimeFailsAndTheLateAnswerIsIgnored) {
  start(page("busy.html", "<html><body>busy</body></html>"));
  ASSERT_TRUE(waitForLoadEnds(1));
  // The script names its end in the title just before it answers: a time-out reported before
  // that title came cut the wait short.
  try {
    evaluate("var end = Date.now() + 3000; while (Date.now() < end) {} document.title = 'finished'; 'late'",
             Millis(300));
    ADD_FAILURE() << "no time-out";
  } catch (const lv::JavaScriptError& e) {
    EXPECT_TRUE(e.timedOut());
    EXPECT_TRUE(titles_.empty() || titles_.back() != "finished") << "the time-out did not cut the wait short";
  }
  // The late answer arrives meanwhile and goes nowhere.
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return !titles_.empty() && titles_.back() == "finished"; }));
  lvtest::pumpLoop(300);
  EXPECT_EQ(evaluate("'after'"), json("after"));
}

TEST_F(WebViewTest, ARefusedLoopbackUrlEndsAsAFailedLoadAndTheNextLoadRecovers) {
  std::string refused = "http://127.0.0.1:" + std::to_string(lvtest::unusedLoopbackPort()) + "/";
  start(refused);
  ASSERT_TRUE(waitForLoadEnds(1));
  EXPECT_EQ(loadEnds_.front().rfind(lv::kLoadFailedPrefix, 0), 0u) << loadEnds_.front();

  std::string good = page("good.html", "<html><body>ok</body></html>");
  lvtest::runTask(awaitFuture(controller_.loadUrl(good)));
  ASSERT_TRUE(waitForLoadEnds(2));
  EXPECT_EQ(loadEnds_[1], good);
  EXPECT_EQ(loadEnds_.size(), 2u);
}

TEST_F(WebViewTest, AUrlOnABlockedPortIsAFailedLoad) {
  start("http://127.0.0.1:9/");
  ASSERT_TRUE(waitForLoadEnds(1));
  EXPECT_EQ(loadEnds_.front(), std::string(lv::kLoadFailedPrefix) + "blocked-port");
}

namespace {
// Never answers: every request stays pending.
void holdRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
  soup_server_message_pause(message);
}
}  // namespace

TEST_F(WebViewTest, ANewLoadCancellingTheCurrentOneIsNoFailure) {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, holdRequest, nullptr, nullptr);
  ASSERT_TRUE(soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr));
  GSList* uris = soup_server_get_uris(server);
  gchar* slow = g_uri_to_string(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  start(slow);
  lvtest::pumpLoop(500);  // the slow page is being fetched
  EXPECT_TRUE(loadEnds_.empty());
  std::string next = page("next.html", "<html><body>next</body></html>");
  lvtest::runTask(awaitFuture(controller_.loadUrl(next)));
  ASSERT_TRUE(waitForLoadEnds(1));
  lvtest::pumpLoop(300);
  EXPECT_EQ(loadEnds_, (std::vector<std::string>{next}));
  controller_.dispose();
  g_free(slow);
  g_object_unref(server);
}

TEST_F(WebViewTest, ACrashedWebProcessIsAFailedLoad) {
  std::set<int> before = webProcesses();
  start(page("crash.html", "<html><body>page</body></html>"));
  ASSERT_TRUE(waitForLoadEnds(1));
  std::set<int> after = webProcesses();
  std::vector<int> mine;
  for (int pid : after)
    if (!before.count(pid)) mine.push_back(pid);
  ASSERT_EQ(mine.size(), 1u) << "cannot tell the page's web process";
  kill(mine.front(), SIGKILL);
  ASSERT_TRUE(waitForLoadEnds(2));
  EXPECT_EQ(loadEnds_[1].rfind(std::string(lv::kLoadFailedPrefix) + "web-process-terminated", 0), 0u) << loadEnds_[1];

  // The view comes back with the next load.
  std::string again = page("again.html", "<html><body>again</body></html>");
  lvtest::runTask(awaitFuture(controller_.loadUrl(again)));
  ASSERT_TRUE(waitForLoadEnds(3));
  EXPECT_EQ(loadEnds_[2], again);
}

TEST_F(WebViewTest, DisposingFailsTheScriptsStillRunning) {
  start(page("slow.html", "<html><body>slow</body></html>"));
  ASSERT_TRUE(waitForLoadEnds(1));
  lv::Future<json> pending =
      controller_.evaluateJavaScript("var end = Date.now() + 1000; while (Date.now() < end) {} 1", Millis(10000));
  lvtest::pumpLoop(50);
  controller_.dispose();
  EXPECT_TRUE(pending.failed());
  EXPECT_FALSE(controller_.ready());
  lvtest::pumpLoop(1200);  // the engine's late answer goes nowhere
}

TEST_F(WebViewTest, DisposingBeforeReadyFailsTheWaitersAndOperations) {
  lv::WebViewController other;
  lv::Future<void> ready = other.whenReady();
  other.dispose();
  EXPECT_TRUE(ready.failed());
  EXPECT_TRUE(other.initialize("about:blank").failed());
  EXPECT_TRUE(other.loadUrl("about:blank").failed());
  EXPECT_TRUE(other.evaluateJavaScript("1").failed());
  EXPECT_EQ(other.widget(), nullptr);
}

}  // namespace

namespace {

// Typing into a page: the maintenance code typed into a kiosk form stays the form's.
TEST_F(WebViewTest, ATextFieldWithTheFocusKeepsTheMaintenanceCodeFromCounting) {
  std::string inner = page("inner.html", "<html><body><textarea id='note'></textarea></body></html>");
  start(page("form.html", "<html><body><input id='name' type='text'><input id='agree' type='checkbox'>"
                          "<iframe id='inner' src='" + inner + "'></iframe></body></html>"));
  ASSERT_TRUE(waitForLoadEnds(1));
  gtk_widget_grab_focus(controller_.widget());
  auto focusedAfter = [&](const std::string& script, bool expected) {
    evaluate(script);
    return lvtest::runLoopUntil([&] { return lv::editableWebContentFocused() == expected; }, lvtest::kEventBoundMs);
  };
  EXPECT_FALSE(lv::editableWebContentFocused());
  EXPECT_TRUE(focusedAfter("document.getElementById('name').focus(); 1", true));
  EXPECT_TRUE(focusedAfter("document.getElementById('agree').focus(); 1", false)) << "a checkbox takes no text";
  EXPECT_TRUE(focusedAfter("document.getElementById('inner').contentDocument.getElementById('note').focus(); 1", true))
      << "a text area inside a frame";

  int opened = 0;
  lv::LinuxMaintenanceShortcut shortcut;  // with the real focus test
  int64_t now = 1'000'000'000;
  shortcut.clock = [&] { return now; };
  shortcut.consoleOpener = [&] {
    ++opened;
    return lv::readyFuture();
  };
  auto typeCode = [&] {
    bool fired = false;
    for (char digit : shortcut.accessCode) {
      now += 100'000;
      fired = shortcut.key(std::string(1, digit), false, false);
    }
    lvtest::pumpLoop(5);
    return fired;
  };
  EXPECT_FALSE(typeCode()) << "typed into the text area";
  EXPECT_TRUE(shortcut.key("M", true, true)) << "Ctrl+Alt+M still opens the console";
  lvtest::pumpLoop(5);
  EXPECT_EQ(opened, 1);

  EXPECT_TRUE(focusedAfter("document.getElementById('inner').contentDocument.activeElement.blur(); 1", false));
  EXPECT_TRUE(typeCode()) << "no editable element has the focus";
  EXPECT_EQ(opened, 2);
}

// A page whose own listener stops focus events before they spread: its text field still
// keeps the maintenance code from counting.
TEST_F(WebViewTest, APageThatHidesItsFocusEventsStillKeepsTheCodeFromCounting) {
  start(page("hiding.html", "<html><body><script>"
                            "['focusin', 'focusout', 'focus', 'blur'].forEach(function (type) {"
                            "  window.addEventListener(type, function (e) { e.stopImmediatePropagation(); }, true);"
                            "});</script><input id='name' type='text'><button id='go'>go</button></body></html>"));
  ASSERT_TRUE(waitForLoadEnds(1));
  gtk_widget_grab_focus(controller_.widget());
  lv::LinuxMaintenanceShortcut shortcut;  // with the real focus test
  evaluate("document.getElementById('name').focus(); 1");
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return shortcut.typingIntoContent(); }, lvtest::kEventBoundMs));
  evaluate("document.getElementById('go').focus(); 1");
  EXPECT_TRUE(lvtest::runLoopUntil([] { return !lv::editableWebContentFocused(); }, lvtest::kEventBoundMs));
}

// A page that posts focus reports of its own, as fast as it can and under ever new and long
// frame names, leaves the player no more to keep than a few frames' worth.
TEST_F(WebViewTest, APageFloodingTheFocusChannelLeavesLittleToKeep) {
  start(page("flood.html", "<html><body><script>"
                           "window.flood = function (count, nameLength, round) {"
                           "  var h = window.webkit && window.webkit.messageHandlers;"
                           "  var c = h && h.lumenviaEditableFocus;"
                           "  if (!c) return 'no channel';"
                           "  var pad = new Array(nameLength + 1).join('x');"
                           "  for (var i = 0; i < count; i++) c.postMessage({frame: pad + round + '.' + i, editable: true});"
                           "  return 'posted';"
                           "};</script></body></html>"));
  ASSERT_TRUE(waitForLoadEnds(1));
  gtk_widget_grab_focus(controller_.widget());
  const long long before = lvtest::residentKiB();
  for (int round = 0; round < 20; ++round) evaluate("window.flood(10000, 1000, " + std::to_string(round) + ")", Millis(20000));
  lvtest::pumpLoop(2000);  // the last posts arrive
  const long long grownMiB = (lvtest::residentKiB() - before) / 1024;
  std::cout << "UI process grew by " << grownMiB << " MiB; " << lv::editableFocusFramesKept() << " frames kept"
            << std::endl;
  EXPECT_LE(lv::editableFocusFramesKept(), lv::kMostEditableFramesPerView);
  EXPECT_LT(grownMiB, 100);
  EXPECT_FALSE(lv::editableWebContentFocused()) << "nothing of the page has the focus";

  // Even posts from the player's own script world keep within the bounds: long frame names
  // are refused, and one view keeps a bounded number of frames.
  auto postInOwnWorld = [&](const std::string& script) {
    bool done = false;
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(controller_.widget()), script.c_str(), -1, lv::kEditableFocusWorld, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer flag) {
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
            g_object_unref(value);
          *static_cast<bool*>(flag) = true;
        },
        &done);
    ASSERT_TRUE(lvtest::runLoopUntil([&] { return done; }));
    lvtest::pumpLoop(500);
  };
  const std::string post = "var c = window.webkit.messageHandlers.lumenviaEditableFocus;";
  postInOwnWorld(post + "for (var i = 0; i < 1000; i++) c.postMessage({frame: new Array(26).join('y') + i, editable: true}); 1");
  EXPECT_EQ(lv::editableFocusFramesKept(), 0u) << "frame names over 24 characters";
  postInOwnWorld(post + "for (var i = 0; i < 1000; i++) c.postMessage({frame: 'f' + i, editable: true}); 1");
  EXPECT_EQ(lv::editableFocusFramesKept(), lv::kMostEditableFramesPerView);
  postInOwnWorld(post + "for (var i = 0; i < 1000; i++) c.postMessage({frame: 'f' + i, editable: false}); 1");
  EXPECT_EQ(lv::editableFocusFramesKept(), 0u);
}

}  // namespace
