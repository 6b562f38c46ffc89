#include "platform/web_view.hpp"

#include <webkit2/webkit2.h>

#include <cmath>
#include <utility>

#include "core/paths.hpp"
#include "platform/web_page_safety.hpp"
#include "platform/web_editable_focus.hpp"
#include "platform/web_engine_windows.hpp"
#include "core/text.hpp"
#include "platform/web_view_trust.hpp"
#include "platform/warm_web_process.hpp"
#include "platform/web_process_memory.hpp"
#include "platform/web_script_dialogs.hpp"
#include "platform/web_sent_titles.hpp"
#include "platform/web_storage_quota.hpp"
#include "utils/debug_log.hpp"

namespace lv {

void initCEFProcesses(int, char**) {
  // WebKit launches its web and network processes from its own helper executables, so this
  // program never runs as one of them.
}

// ---------------------------------------------------------------- engine

namespace {
WebKitWebContext* pageContextSlot = nullptr;
std::string pageDataFolder;  // the engine's base data folder, once it is set up
int webProcessStartCount = 0;

// Applies to every network process started from now on; looked at every second.
void boundNetworkProcessMemory() {
  if (!WebEngine::networkProcessEndMiB) return;
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, static_cast<guint>(*WebEngine::networkProcessEndMiB));
  // Caches are given back well before the end.
  webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(memory, 1.0);
  webkit_website_data_manager_set_memory_pressure_settings(memory);
  webkit_memory_pressure_settings_free(memory);
}

Future<void>& engineFuture() {
  static Future<void> future = [] {
    Completer<void> done;
    try {
      std::string base = joinPath(Paths::get().stateDir, "web");
      makeDirs(joinPath(base, "data"));
      pageDataFolder = joinPath(base, "data");
      boundNetworkProcessMemory();
      // Pages store within their quota; past it their writes fail (QuotaExceededError).
      const PageStorageRatios quota = pageStorageRatios(joinPath(base, "data"));
      WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
          "base-data-directory", joinPath(base, "data").c_str(), "base-cache-directory", joinPath(base, "cache").c_str(),
          "origin-storage-ratio", quota.origin, "total-storage-ratio", quota.total, nullptr);
      pageContextSlot = webkit_web_context_new_with_website_data_manager(data);
      g_object_unref(data);
      registerLocalPageScheme(pageContextSlot);
      // The module there names each page's web process to its view (see webProcessMemoryKiB).
      if (const std::string modules = webProcessModuleFolder(); !modules.empty())
        webkit_web_context_set_web_extensions_directory(pageContextSlot, modules.c_str());
      refuseDownloads(pageContextSlot);
      // The engine asks for its extensions once for every web process it is about to start.
      g_signal_connect(pageContextSlot, "initialize-web-extensions",
                       G_CALLBACK(+[](WebKitWebContext*, gpointer) { ++webProcessStartCount; }), nullptr);
      done.complete();
    } catch (...) {
      done.fail(std::current_exception());
    }
    return done.future();
  }();
  return future;
}

WebKitSettings* pageSettings() {
  WebKitSettings* settings =
      webkit_settings_new_with_settings("enable-developer-extras", FALSE, "media-playback-requires-user-gesture", FALSE, nullptr);
  closeFileAccess(settings);
  return settings;
}

json jsValueToJson(JSCValue* value) {
  if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) return nullptr;
  if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
  if (jsc_value_is_number(value)) {
    double d = jsc_value_to_double(value);
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) return static_cast<long long>(d);
    return d;
  }
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }
  gchar* encoded = jsc_value_to_json(value, 0);
  std::string text = encoded ? encoded : "null";
  g_free(encoded);
  auto parsed = parseJson(text);
  return parsed ? *parsed : json(text);
}

Task<void> discardResult(Future<json> result) { co_await result; }

// Refused certificates of a private authority allowed per host in one load (see onTlsErrors).
constexpr int kTlsRefusalsAbsorbedPerHost = 3;
// Loads again of the requested page after the network layer dropped it (see onLoadFailed).
constexpr int kDroppedLoadRetries = 3;
}  // namespace

struct WebViewController::JsCall {
  Completer<json> completer;
  GCancellable* cancellable = g_cancellable_new();
  TimerPtr timer;
  ~JsCall() { g_object_unref(cancellable); }
  void fail(const std::string& message, bool timedOut) {
    timer.reset();
    g_cancellable_cancel(cancellable);
    completer.fail(std::make_exception_ptr(JavaScriptError(message, timedOut)));
  }

  static void onFinished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* holder = static_cast<std::shared_ptr<JsCall>*>(data);
    std::shared_ptr<JsCall> call = *holder;
    delete holder;
    call->timer.reset();
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
      call->completer.fail(std::make_exception_ptr(JavaScriptError(error ? error->message : "JavaScript failed", false)));
      if (error) g_error_free(error);
      return;
    }
    call->completer.complete(jsValueToJson(value));
    g_object_unref(value);
  }
};

Future<void> WebEngine::initialize() { return engineFuture(); }
bool WebEngine::initialized() { return pageContextSlot != nullptr; }
WebKitWebContext* WebEngine::pageContext() { return pageContextSlot; }
int WebEngine::webProcessStarts() { return webProcessStartCount; }

// ---------------------------------------------------------------- controller

struct WebViewController::Signals {
  static void onTitle(GObject* object, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebViewController*>(data);
    const gchar* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(object));
    if (title && utf16Length(title) >= kEngineTitleCut) {
      spawn(readWholeTitle(self, self->alive_, title), "web view title");
      return;
    }
    self->deliverTitle(title);
  }

  // A page whose certificate the engine refuses may still chain to a private authority of the
  // player's: then that certificate is allowed for its host and the page loads again. The engine
  // may refuse such a host more than once in one load (a connection it began before the
  // certificate was allowed, servers of one host that each show a certificate of their own), so
  // a few refusals per host are absorbed in each load the player asks for, until one succeeds;
  // a certificate that keeps failing ends as a failed load.
  static gboolean onTlsErrors(WebKitWebView* view, gchar* failingUri, GTlsCertificate* certificate,
                              GTlsCertificateFlags, gpointer data) {
    auto* self = static_cast<WebViewController*>(data);
    const std::string uri = failingUri ? failingUri : "";
    const std::string host = hostOfUrl(uri);
    const auto absorbed = self->tlsRefusalsAbsorbed_.find(host);
    const int absorbedSoFar = absorbed == self->tlsRefusalsAbsorbed_.end() ? 0 : absorbed->second;
    if (absorbedSoFar >= kTlsRefusalsAbsorbedPerHost || !verifiesWithPrivateAuthorities(certificate, host)) return FALSE;
    self->tlsRefusalsAbsorbed_[host] = absorbedSoFar + 1;
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, host.c_str());
    self->loadFailed_ = true;  // the load that ends now says nothing; the next one counts
    self->loadAgainSoon(uri);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebViewController*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      self->loadFailed_ = false;
      self->mainDocumentStatus_ = 0;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      self->endingOwnProcess_ = false;  // a page of the new process
      self->committedLoad_ = self->loads_;
      self->releaseDrawing();
    } else if (event == WEBKIT_LOAD_FINISHED && !self->loadFailed_) {
      self->tlsRefusalsAbsorbed_.clear();
      WebKitWebResource* document = webkit_web_view_get_main_resource(view);
      WebKitURIResponse* response = document ? webkit_web_resource_get_response(document) : nullptr;
      self->mainDocumentStatus_ = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
      std::string uri = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
      // A URL on a port the engine refuses (9, 25, ...) ends on an empty page instead of failing.
      if (uri == "about:blank" && self->requestedUrl_ != "about:blank")
        self->emitFailure("blocked-port");
      else
        self->emitLoadEnd(uri, self->loads_);
    }
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer data) {
    auto* self = static_cast<WebViewController*>(data);
    // The load that ends here is done either way: its "finished" event follows and says nothing more.
    self->loadFailed_ = true;
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return TRUE;
    // The network layer sometimes drops a fresh load of the page the player asked for, right after
    // another page failed (also the one whose certificate was just allowed), while nothing replaced
    // it; on a busy machine the load again may be dropped too. That page is loaded again a few
    // times before it counts.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
        self->droppedLoadsRetried_ < kDroppedLoadRetries && g_strcmp0(failingUri, self->requestedUrl_.c_str()) == 0) {
      ++self->droppedLoadsRetried_;
      self->loadAgainSoon(self->requestedUrl_);
      return TRUE;
    }
    self->emitFailure(std::string(g_quark_to_string(error->domain)) + ":" + std::to_string(error->code));
    return TRUE;  // no error page of the engine's own
  }

  // Frames of a player page go only where pageNavigationAllowed says; a refused load that the
  // player itself asked for ends as a failed load.
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return FALSE;
    if (pageNavigationAllowed(uri)) {
      // The document to come counts what the page's origin has stored by now.
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) boundPageDatabaseFiles(GTK_WIDGET(view), pageDataFolder);
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    auto* self = static_cast<WebViewController*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->requestedUrl_ == uri) self->emitFailure("refused-address");
    return TRUE;
  }

  // The page's web process names itself when it creates the page (again after a crash or a
  // change of process).
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kWebProcessMessage) != 0) return FALSE;
    GVariant* pid = webkit_user_message_get_parameters(message);
    if (pid && g_variant_is_of_type(pid, G_VARIANT_TYPE_INT32))
      static_cast<WebViewController*>(data)->webProcessId_ = g_variant_get_int32(pid);
    return TRUE;
  }

  // A response is shown when the view can show its type, also one the server marks as an
  // attachment; anything else is dropped, never saved (the engine would save it into HOME).
  // The load of a main page that cannot be shown then ends as a failed load.
  static gboolean decideResponse(WebKitResponsePolicyDecision* decision) {
    if (webkit_response_policy_decision_is_mime_type_supported(decision))
      webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    else
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }

  // Until its page has come, a new view draws nothing (what lies under it shows, as it would
  // through a view with no page yet): the engine's drawing of a view whose web process has not
  // drawn it at its size waits for that process, up to half a second, and the process is busy
  // loading the page meanwhile, so the whole screen would stand still.
  static gboolean onDraw(GtkWidget*, cairo_t*, gpointer data) {
    return static_cast<WebViewController*>(data)->drawingHeld_ ? TRUE : FALSE;
  }

  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<WebViewController*>(data);
    self->webProcessId_ = 0;
    if (self->endingOwnProcess_ && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
      self->endingOwnProcess_ = false;
      return;  // its next load follows at once
    }
    const bool memory = std::exchange(self->endedOverMemory_, false) || reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
    self->emitFailure(memory ? kProcessMemoryFailure : "web-process-terminated:" + std::to_string(static_cast<int>(reason)));
  }
};

std::optional<long> WebViewController::processEndKiB;
std::optional<long> WebEngine::networkProcessEndMiB;

WebViewController::WebViewController() : warmProcess_(WarmWebProcess::current()) {}

WebViewController::~WebViewController() {
  *alive_ = false;
  titleHandler_ = nullptr;
  loadEndHandler_ = nullptr;
  dispose();
}

namespace {
Task<void> initializeController(WebViewController* self, std::shared_ptr<bool> alive, std::string firstUrl,
                                std::function<void()> create) {
  co_await WebEngine::initialize();
  if (!*alive) throw std::runtime_error("web view disposed before it was ready");
  create();
  // Ready once the first load has started: callers watch the page from then on.
  (void)self->loadUrl(firstUrl);
}
}  // namespace

Future<void> WebViewController::initialize(std::string firstUrl) {
  if (disposed_) {
    Completer<void> failed;
    failed.fail(std::make_exception_ptr(std::runtime_error("web view disposed")));
    return failed.future();
  }
  std::shared_ptr<bool> alive = alive_;
  return launch(initializeController(this, alive, std::move(firstUrl), [this] {
    if (disposed_) throw std::runtime_error("web view disposed before it was ready");
    if (!view_) create();
  }));
}

void WebViewController::create() {
  WebKitSettings* settings = pageSettings();
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // A view related to another starts in that one's web process (and so in the page context);
  // its settings, policies and scripts are its own all the same.
  std::shared_ptr<WarmWebProcess> warm = warmProcess_.lock();
  GtkWidget* related = warm ? warm->relatedView() : nullptr;
  GtkWidget* view = GTK_WIDGET(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings,
                                                      "website-policies", policies, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", pageContextSlot, "settings",
                                                      settings, "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  view_ = GTK_WIDGET(g_object_ref_sink(view));
  followEditableFocus(view_);
  keepSentTitles(view_);
  refuseScriptDialogs(WEBKIT_WEB_VIEW(view_));
  refuseEngineWindows(WEBKIT_WEB_VIEW(view_));
  g_signal_connect(view_, "notify::title", G_CALLBACK(Signals::onTitle), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::onLoadFailed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::onWebProcessTerminated), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::onDecidePolicy), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(Signals::onTlsErrors), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(Signals::onUserMessage), this);
  drawingHeld_ = true;
  g_signal_connect(view_, "draw", G_CALLBACK(Signals::onDraw), this);
  gtk_widget_show(view_);
  if (processEndKiB) {
    std::weak_ptr<bool> alive = alive_;
    memoryTimer_ = Clock::instance().periodic(kProcessMemoryCheck, [this, alive] {
      if (auto a = alive.lock(); a && *a) checkProcessMemory();
    });
  }
  readyCompleter_.complete();
  notifyListeners();
}

GtkWidget* WebViewController::widget() const { return view_; }

void WebViewController::releaseDrawing() {
  if (!drawingHeld_ || !view_) return;
  drawingHeld_ = false;
  gtk_widget_queue_draw(view_);
}

std::optional<long> WebViewController::webProcessMemoryKiB() const { return processResidentAnonymousKiB(webProcessId_); }

// A page that takes memory without end would take the whole device down with it: its process
// (and every page in it) is ended, and the page counts as failed.
void WebViewController::checkProcessMemory() {
  if (!view_ || !processEndKiB || endedOverMemory_) return;
  const std::optional<long> held = processResidentAnonymousKiB(webProcessId_);
  if (!held || *held <= *processEndKiB) return;
  (void)debugLog("WebView", "web process " + std::to_string(webProcessId_) + " of " + requestedUrl_ + " holds " +
                                std::to_string(*held / 1024) + " MiB, past the bound of " +
                                std::to_string(*processEndKiB / 1024) + " MiB: ended");
  endedOverMemory_ = true;
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view_));
}

Future<void> WebViewController::whenReady() {
  if (view_) return readyFuture();
  if (disposed_) {
    Completer<void> failed;
    failed.fail(std::make_exception_ptr(std::runtime_error("web view disposed")));
    return failed.future();
  }
  return readyCompleter_.future();
}

Future<void> WebViewController::loadUrl(std::string url) {
  if (!view_) {
    Completer<void> failed;
    failed.fail(std::make_exception_ptr(std::runtime_error("web view not ready")));
    return failed.future();
  }
  startLoad(url);
  return loadWaiter_->second.future();
}

Future<void> WebViewController::loadUrlInNewProcess(std::string url) {
  if (!view_) return loadUrl(std::move(url));
  endingOwnProcess_ = true;
  drawingHeld_ = true;  // the new process has drawn nothing yet
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view_));
  return loadUrl(std::move(url));
}

void WebViewController::startLoad(const std::string& url) {
  // A load the player replaces has ended for whoever waited on it.
  if (loadWaiter_) loadWaiter_->second.complete();
  loadWaiter_.emplace(++loads_, Completer<void>());
  requestedUrl_ = url;
  droppedLoadsRetried_ = 0;
  tlsRefusalsAbsorbed_.clear();
  localPageAskedFor(WEBKIT_WEB_VIEW(view_), url);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
}

void WebViewController::addStyleSheet(const std::string& css) {
  if (!view_) return;
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view_)), sheet);
  webkit_user_style_sheet_unref(sheet);
}

std::string WebViewController::currentUrl() const {
  if (!view_) return "";
  const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
  return uri ? uri : "";
}

Future<json> WebViewController::evaluateJavaScript(std::string script, Millis timeout, const char* world) {
  auto call = std::make_shared<JsCall>();
  if (!view_) {
    call->completer.fail(std::make_exception_ptr(JavaScriptError("web view not ready", false)));
    return call->completer.future();
  }
  std::weak_ptr<JsCall> weak = call;
  call->timer = Clock::instance().oneShot(timeout, [weak] {
    if (auto c = weak.lock()) c->fail("JavaScript did not answer in time", true);
  });
  std::erase_if(pendingScripts_, [](const std::weak_ptr<JsCall>& w) { return w.expired(); });
  pendingScripts_.push_back(call);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.c_str(), static_cast<gssize>(script.size()),
                                      world, nullptr, call->cancellable, JsCall::onFinished,
                                      new std::shared_ptr<JsCall>(call));
  return call->completer.future();
}

Future<void> WebViewController::runJavaScript(std::string script, Millis timeout) {
  return launch(discardResult(evaluateJavaScript(std::move(script), timeout)));
}

void WebViewController::emitLoadEnd(const std::string& url, int load) {
  // Taken first: the handler may start the next load.
  std::optional<Completer<void>> ended;
  if (loadWaiter_ && loadWaiter_->first == load) {
    ended = std::move(loadWaiter_->second);
    loadWaiter_.reset();
  }
  if (loadEndHandler_) runGuarded([&] { loadEndHandler_(url); }, "web view load end");
  if (ended) ended->complete();
}

void WebViewController::deliverTitle(const char* title) {
  std::optional<std::string> text = pageTitleText(title);
  if (!text) {
    if (!longTitleLogged_)
      (void)debugLog("WebView", "page title of " + std::to_string(utf16Length(title)) + " characters dropped: longer than " +
                                    std::to_string(kMaxPageTitleLength));
    longTitleLogged_ = true;
    return;
  }
  longTitleLogged_ = false;
  if (titleHandler_) runGuarded([&] { titleHandler_(*text); }, "web view title");
}

// The page's title now, or one of the long ones the player's scripts set last, whichever
// begins as the engine's cut does. A title that changed again meanwhile and is nowhere among
// those kept is gone: said once in the debug log, never handed on cut. The read gives back at
// most that one title, within the bound, so nothing a page holds is copied into the player.
Task<void> WebViewController::readWholeTitle(WebViewController* self, std::shared_ptr<bool> alive, std::string cut) {
  // The engine may cut inside a character: compare what comes before it.
  const std::string begins = utf16Prefix(cut, kEngineTitleCut - 2);
  json title;
  try {
    title = co_await self->evaluateJavaScript(wholeTitleReadScript(begins), Millis(5000), sentTitlesWorld());
  } catch (const std::exception&) {
    title = nullptr;
  }
  if (!*alive) co_return;
  if (title.is_string() && startsWith(title.get_ref<const std::string&>(), begins)) {
    self->deliverTitle(title.get_ref<const std::string&>().c_str());
    co_return;
  }
  (void)debugLog("WebView", "a page title of more than " + std::to_string(kEngineTitleCut) +
                                " characters changed before it could be read whole: " + utf16Prefix(cut, 16));
}

std::optional<std::string> pageTitleText(const char* title) {
  std::string text = title ? title : "";
  // Every UTF-16 unit takes at least one byte of UTF-8: a text of no more bytes is within the bound.
  if (text.size() > kMaxPageTitleLength && utf16Length(text) > kMaxPageTitleLength) return std::nullopt;
  return text;
}

void WebViewController::loadAgainSoon(const std::string& url) {
  // Not inside the engine's signal: a load started there is cancelled at once.
  // A navigation the player started meanwhile wins.
  struct Pending {
    WebViewController* self;
    std::weak_ptr<bool> alive;
    std::string url;
    std::string requested;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        auto alive = p->alive.lock();
        if (alive && *alive && !p->self->disposed_ && p->self->view_ && p->self->requestedUrl_ == p->requested)
          webkit_web_view_load_uri(WEBKIT_WEB_VIEW(p->self->view_), p->url.c_str());
        return G_SOURCE_REMOVE;
      },
      new Pending{this, alive_, url, requestedUrl_}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void WebViewController::emitFailure(const std::string& code) {
  // Reported from an idle callback: a load started while the engine is still inside its
  // failure signal would be cancelled at once.
  struct Pending {
    WebViewController* self;
    std::weak_ptr<bool> alive;
    std::string url;
    int load;
  };
  auto* pending = new Pending{this, alive_, std::string(kLoadFailedPrefix) + code, loads_};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        auto alive = p->alive.lock();
        if (alive && *alive && !p->self->disposed_) p->self->emitLoadEnd(p->url, p->load);
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void WebViewController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (!readyCompleter_.isCompleted())
    readyCompleter_.fail(std::make_exception_ptr(std::runtime_error("web view disposed")));
  for (auto& weak : pendingScripts_)
    if (auto call = weak.lock()) call->fail("web view disposed", false);
  pendingScripts_.clear();
  if (loadWaiter_) {
    Completer<void> ended = std::move(loadWaiter_->second);
    loadWaiter_.reset();
    ended.fail(std::make_exception_ptr(std::runtime_error("web view disposed")));
  }
  memoryTimer_.reset();
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  GtkWidget* view = view_;
  view_ = nullptr;
  gtk_widget_destroy(view);
  g_object_unref(view);
  if (*alive_) notifyListeners();
}

}  // namespace lv
