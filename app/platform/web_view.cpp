#include "platform/web_view.hpp"

#include <webkit2/webkit2.h>

#include <cmath>

#include "core/paths.hpp"

namespace lv {

void initCEFProcesses(int, char**) {
  // WebKit launches its web and network processes from its own helper executables, so this
  // program never runs as one of them.
}

// ---------------------------------------------------------------- engine

namespace {
WebKitWebContext* pageContextSlot = nullptr;

Future<void>& engineFuture() {
  static Future<void> future = [] {
    Completer<void> done;
    try {
      std::string base = joinPath(Paths::get().stateDir, "web");
      WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
          "base-data-directory", joinPath(base, "data").c_str(), "base-cache-directory", joinPath(base, "cache").c_str(),
          nullptr);
      pageContextSlot = webkit_web_context_new_with_website_data_manager(data);
      g_object_unref(data);
      done.complete();
    } catch (...) {
      done.fail(std::current_exception());
    }
    return done.future();
  }();
  return future;
}

WebKitSettings* pageSettings() {
  return webkit_settings_new_with_settings("enable-developer-extras", FALSE, "allow-file-access-from-file-urls", TRUE,
                                           "media-playback-requires-user-gesture", FALSE, nullptr);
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

struct JsCall {
  Completer<json> completer;
  GCancellable* cancellable = g_cancellable_new();
  TimerPtr timer;
  ~JsCall() { g_object_unref(cancellable); }
};

void onJsFinished(GObject* source, GAsyncResult* result, gpointer data) {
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

Task<void> discardResult(Future<json> result) { co_await result; }
}  // namespace

Future<void> WebEngine::initialize() { return engineFuture(); }
bool WebEngine::initialized() { return pageContextSlot != nullptr; }

// ---------------------------------------------------------------- controller

struct WebViewController::Signals {
  static void onTitle(GObject* object, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebViewController*>(data);
    const gchar* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(object));
    if (self->titleHandler_) runGuarded([&] { self->titleHandler_(title ? title : ""); }, "web view title");
  }

  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebViewController*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      self->loadFailed_ = false;
    } else if (event == WEBKIT_LOAD_FINISHED && !self->loadFailed_) {
      const gchar* uri = webkit_web_view_get_uri(view);
      self->emitLoadEnd(uri ? uri : "");
    }
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto* self = static_cast<WebViewController*>(data);
    // The load that ends here is done either way: its "finished" event follows and says nothing more.
    self->loadFailed_ = true;
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return TRUE;
    self->emitFailure(std::string(g_quark_to_string(error->domain)) + ":" + std::to_string(error->code));
    return TRUE;  // no error page of the engine's own
  }

  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<WebViewController*>(data);
    self->emitFailure("web-process-terminated:" + std::to_string(static_cast<int>(reason)));
  }
};

WebViewController::WebViewController() = default;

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
  co_await self->loadUrl(firstUrl);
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
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", pageContextSlot, "settings", settings,
                                            "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  view_ = GTK_WIDGET(g_object_ref_sink(view));
  g_signal_connect(view_, "notify::title", G_CALLBACK(Signals::onTitle), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::onLoadFailed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::onWebProcessTerminated), this);
  gtk_widget_show(view_);
  readyCompleter_.complete();
  notifyListeners();
}

GtkWidget* WebViewController::widget() const { return view_; }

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
  Completer<void> done;
  if (!view_) {
    done.fail(std::make_exception_ptr(std::runtime_error("web view not ready")));
    return done.future();
  }
  requestedUrl_ = url;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
  done.complete();
  return done.future();
}

std::string WebViewController::currentUrl() const {
  if (!view_) return "";
  const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
  return uri ? uri : "";
}

Future<json> WebViewController::evaluateJavaScript(std::string script, Millis timeout) {
  auto call = std::make_shared<JsCall>();
  if (!view_) {
    call->completer.fail(std::make_exception_ptr(JavaScriptError("web view not ready", false)));
    return call->completer.future();
  }
  std::weak_ptr<JsCall> weak = call;
  call->timer = Clock::instance().oneShot(timeout, [weak] {
    if (auto c = weak.lock()) {
      g_cancellable_cancel(c->cancellable);
      c->completer.fail(std::make_exception_ptr(JavaScriptError("JavaScript did not answer in time", true)));
    }
  });
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, call->cancellable, onJsFinished,
                                      new std::shared_ptr<JsCall>(call));
  return call->completer.future();
}

Future<void> WebViewController::runJavaScript(std::string script, Millis timeout) {
  return launch(discardResult(evaluateJavaScript(std::move(script), timeout)));
}

void WebViewController::emitLoadEnd(const std::string& url) {
  if (loadEndHandler_) runGuarded([&] { loadEndHandler_(url); }, "web view load end");
}

void WebViewController::emitFailure(const std::string& code) { emitLoadEnd(std::string(kLoadFailedPrefix) + code); }

void WebViewController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (!readyCompleter_.isCompleted())
    readyCompleter_.fail(std::make_exception_ptr(std::runtime_error("web view disposed")));
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  GtkWidget* view = view_;
  view_ = nullptr;
  gtk_widget_destroy(view);
  g_object_unref(view);
  if (*alive_) notifyListeners();
}

// ---------------------------------------------------------------- HTML fragments

namespace {
GtkWidget* fragmentAnchor() {
  static GtkWidget* anchor = [] {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSettings* settings = webkit_settings_new_with_settings("enable-javascript", FALSE, "enable-developer-extras",
                                                                 FALSE, "enable-page-cache", FALSE, nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(context);
    g_object_ref_sink(view);
    // Starts the one web process that every fragment view shares.
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<html></html>", nullptr);
    return view;
  }();
  return anchor;
}
}  // namespace

std::string htmlFragmentDocument(const std::string& fragment, const std::string& css) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
         "html,body{margin:0;padding:0;width:100%;height:100%;overflow:hidden;background:transparent;}" +
         css + "</style></head><body>" + fragment + "</body></html>";
}

void setHtmlFragment(GtkWidget* view, const std::string& fragment, const std::string& css, const std::string& baseUri) {
  g_return_if_fail(WEBKIT_IS_WEB_VIEW(view));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), htmlFragmentDocument(fragment, css).c_str(),
                            baseUri.empty() ? nullptr : baseUri.c_str());
}

GtkWidget* htmlFragmentView(const std::string& fragment, const std::string& css, const std::string& baseUri) {
  GtkWidget* view = webkit_web_view_new_with_related_view(WEBKIT_WEB_VIEW(fragmentAnchor()));
  GdkRGBA transparent = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &transparent);
  setHtmlFragment(view, fragment, css, baseUri);
  return view;
}

}  // namespace lv
