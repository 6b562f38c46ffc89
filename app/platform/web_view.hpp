// Embedded web view over WebKitGTK.
//
//  WebEngine            the process-wide browser engine (one shared context for pages).
//  WebViewController    one browser view: load URLs, run JavaScript, title and load-end events.
//                       A load that fails arrives as a load end whose URL is
//                       "lumenvia-load-failed:" + a failure code; a crash of the page's web
//                       process counts as a failed load, and so does a main page the view
//                       cannot show; loads cancelled because the player navigated again are
//                       not failures. Pages download nothing, and open no dialog
//                       (platform/web_script_dialogs.hpp) nor any other window of the
//                       engine's own (platform/web_engine_windows.hpp).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/notifier.hpp"
#include "core/task.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace lv {

class WarmWebProcess;

inline constexpr const char* kLoadFailedPrefix = "lumenvia-load-failed:";
// The failure code of a page whose web process was ended for holding too much memory.
inline constexpr const char* kProcessMemoryFailure = "web-process-memory-bound";
// Pages send their messages to the player through their title, so a title is read whole up to
// this many UTF-16 code units (1 MiB). A longer one is dropped, never cut: a cut message is
// unreadable, and the scripts the player puts into pages keep their own titles below the bound.
inline constexpr size_t kMaxPageTitleLength = 1 << 20;
// The title as handlers get it (empty when the page has none); none when it is too long.
std::optional<std::string> pageTitleText(const char* title);
// The engine hands the player only the first 1,000 UTF-16 units of a title; a title that long
// is read again whole from the page. Scripts of the player's own that set long titles and may
// change them again soon (the read-aloud shim, the plugin wrapper) announce them, and the
// player keeps the last few under kSentTitlesName in a script world of its own, where that
// read finds them (platform/web_sent_titles.hpp).
inline constexpr size_t kEngineTitleCut = 1000;
inline constexpr const char* kSentTitlesName = "__lumenviaSentTitles";

// The browser engine's sub-process dispatch, called by the shell's entry point with the
// command line. The engine starts its helper processes itself, so this returns at once.
void initCEFProcesses(int argc, char** argv);

class WebEngine {
 public:
  // Sets the engine up once (data and cache folders under the player's state folder, media
  // autoplay). Later calls return the same future.
  static Future<void> initialize();
  static bool initialized();
  // Web processes the engine has started for the player's pages so far (each one costs a
  // process start and well over 100 MiB, so new pages go into a warm process when they can).
  static int webProcessStarts();
  // The one context of the player's pages (nullptr before initialize has completed).
  static WebKitWebContext* pageContext();
  // MiB of memory past which the engine's network process is ended (it starts again with the
  // next request): what pages keep there, files they made (Blobs) above all, would otherwise
  // grow without a bound. None: no bound. The composition root sets it before initialize.
  static std::optional<long> networkProcessEndMiB;
};

// A JavaScript error thrown by the page, or a call that was cut off by its time-out.
class JavaScriptError : public std::runtime_error {
 public:
  JavaScriptError(const std::string& message, bool timedOut) : std::runtime_error(message), timedOut_(timedOut) {}
  bool timedOut() const { return timedOut_; }

 private:
  bool timedOut_;
};

// Notifies its listeners when ready() changes. All calls on the main loop.
class WebViewController : public Notifier {
 public:
  WebViewController();
  ~WebViewController() override;  // disposes
  WebViewController(const WebViewController&) = delete;
  WebViewController& operator=(const WebViewController&) = delete;

  // Waits for the engine, creates the browser view and starts loading firstUrl. Fails when the
  // controller is disposed first or the engine cannot start.
  Future<void> initialize(std::string firstUrl);
  // True once the browser view exists (after initialize), false again after dispose.
  bool ready() const { return view_ != nullptr; }
  // The browser view while ready (owned by the controller; put it into a container to show it).
  GtkWidget* widget() const;
  // Completes once ready (at once when it is); fails when the controller is disposed first.
  Future<void> whenReady();

  // Loads url; completes when that load has ended, shown or failed (a failure also reaches
  // onLoadEnd), or when the player loads something else first. Fails when not ready, and when
  // the view is disposed before the load ended.
  Future<void> loadUrl(std::string url);
  // The same in a web process started afresh: the page's process is ended first, with every
  // page in it. A page stuck in its script never lets its process take another load.
  Future<void> loadUrlInNewProcess(std::string url);
  // True once the document of the load the player asked for last has come (committed): until
  // then the document on screen, and every title it sets, is the one that load replaces.
  bool showsLastRequestedPage() const { return loads_ > 0 && committedLoad_ == loads_; }
  // The URL of the current page ("" before the first load).
  std::string currentUrl() const;
  // The HTTP status its server answered for the main document of the load that ended last
  // (0 while a load runs, and for a document that came over no HTTP).
  int mainDocumentStatus() const { return mainDocumentStatus_; }
  // The memory the page's web process holds for itself (KiB); none until the process has
  // named itself, and after it ended.
  std::optional<long> webProcessMemoryKiB() const;
  // The id of the page's web process once it has named itself (0 before, and after it ended).
  int webProcessId() const { return webProcessId_; }
  // KiB of resident memory of its own past which a page's web process is ended while the page
  // shows: its load ends as failed with kProcessMemoryFailure. None: no bound. The composition
  // root sets it; the process is looked at every kProcessMemoryCheck.
  static std::optional<long> processEndKiB;
  static constexpr Millis kProcessMemoryCheck{1000};

  // Runs script in the page and gives its result: strings, numbers, booleans, null (also for
  // undefined), and arrays and objects as JSON. Fails with JavaScriptError when the script
  // throws, the page goes away, or no answer came within the time-out.
  // A world name runs the script in that script world of the player's own instead of the page's.
  Future<json> evaluateJavaScript(std::string script, Millis timeout = Millis(5000), const char* world = nullptr);
  // Runs script and ignores its result; fails like evaluateJavaScript.
  Future<void> runJavaScript(std::string script, Millis timeout = Millis(5000));

  // A style sheet applied to every page this view loads from now on (not before ready()).
  void addStyleSheet(const std::string& css);

  // Each change of the page title (an empty text when the page has none).
  void onTitleChanged(std::function<void(const std::string& title)> handler) { titleHandler_ = std::move(handler); }
  // The end of every load of the main page: its URL, or kLoadFailedPrefix + failure code.
  void onLoadEnd(std::function<void(const std::string& url)> handler) { loadEndHandler_ = std::move(handler); }

  // Destroys the browser view; pending JavaScript calls fail. Safe to call more than once.
  void dispose();

 private:
  struct Signals;
  struct JsCall;
  void create();
  void startLoad(const std::string& url);
  void emitLoadEnd(const std::string& url, int load);
  void emitFailure(const std::string& code);
  void loadAgainSoon(const std::string& url);
  void deliverTitle(const char* title);
  void checkProcessMemory();
  void releaseDrawing();
  static Task<void> readWholeTitle(WebViewController* self, std::shared_ptr<bool> alive, std::string cut);

  GtkWidget* view_ = nullptr;  // WebKitWebView, strong reference
  bool disposed_ = false;
  bool loadFailed_ = false;      // the current load already reported its failure
  int mainDocumentStatus_ = 0;
  int webProcessId_ = 0;
  TimerPtr memoryTimer_;
  bool endedOverMemory_ = false;  // the player ended the page's process for its memory
  bool longTitleLogged_ = false; // a too long title was logged and none readable came since
  // The warm process of the Sharing alive when the controller was made: the view starts there.
  std::weak_ptr<WarmWebProcess> warmProcess_;
  std::string requestedUrl_;
  std::map<std::string, int> tlsRefusalsAbsorbed_;  // per host: refused certificates allowed in this load
  int droppedLoadsRetried_ = 0;  // loads again of the requested page after the engine dropped it
  std::vector<std::weak_ptr<JsCall>> pendingScripts_;
  int loads_ = 0;  // the loads the player asked for so far
  int committedLoad_ = 0;  // the number of the load whose document came last
  // The load the player asked for last (its number), until it ends.
  std::optional<std::pair<int, Completer<void>>> loadWaiter_;
  bool endingOwnProcess_ = false;  // the view ended its web process itself: no failed load
  bool drawingHeld_ = false;       // a new view draws nothing until its first page commits
  Completer<void> readyCompleter_;
  std::function<void(const std::string&)> titleHandler_;
  std::function<void(const std::string&)> loadEndHandler_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv
