#include "widgets/linux_kiosk_surface.hpp"

#include "core/text.hpp"
#include "core/time_limit.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "services/linux_kiosk_speech.hpp"
#include "utils/page_origin.hpp"
#include "widgets/linux_kiosk_approval.hpp"
#include "widgets/screen_paint.hpp"

namespace lv {

namespace {
void hidePointer(GtkWidget* widget, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return;
  GdkCursor* blank = gdk_cursor_new_for_display(gtk_widget_get_display(widget), GDK_BLANK_CURSOR);
  gdk_window_set_cursor(window, blank);
  g_object_unref(blank);
}
}  // namespace

// ---------------------------------------------------------------- kiosk view

// Cleared when the view goes: work that was waiting on the browser then does nothing.
struct LinuxKioskView::Alive {
  bool onScreen = true;
};

LinuxKioskView::LinuxKioskView(std::string url, KioskCampaignService& runtime, KioskSpeech& speech)
    : url_(std::move(url)), runtime_(runtime), speech_(speech), alive_(std::make_shared<Alive>()) {
  holder_ = gtk_event_box_new();
  gtk_widget_set_name(holder_, "kiosk-page");
  g_signal_connect(holder_, "realize", G_CALLBACK(hidePointer), nullptr);
  GtkWidget* area = blackArea(holder_);
  gtk_widget_set_name(area, kKey);
  gtk_widget_set_hexpand(area, TRUE);
  gtk_widget_set_vexpand(area, TRUE);
  gtk_widget_show_all(area);
  adopt(area);

  controller_.onTitleChanged([this](const std::string& title) { onTitle(title); });
  controller_.onLoadEnd([this](const std::string& loaded) { onLoadEnd(loaded); });
  controllerListener_ = ListenerHandle(controller_, [this] { showBrowser(); });
  reloadsSeen_ = runtime_.reloadRequests.value();
  endSessionsSeen_ = runtime_.endSessionRequests.value();
  backsSeen_ = runtime_.backRequests.value();
  reloadListener_ = ListenerHandle(runtime_.reloadRequests, [this] {
    const int now = runtime_.reloadRequests.value();
    if (now > reloadsSeen_) spawn(_load(alive_, this, url_, true), "LinuxKioskView reload");
    reloadsSeen_ = now;
  });
  endSessionListener_ = ListenerHandle(runtime_.endSessionRequests, [this] {
    const int now = runtime_.endSessionRequests.value();
    if (now > endSessionsSeen_) spawn(_runHook(alive_, this, kEndSessionScript), "LinuxKioskView end session");
    endSessionsSeen_ = now;
  });
  backListener_ = ListenerHandle(runtime_.backRequests, [this] {
    const int now = runtime_.backRequests.value();
    if (now > backsSeen_) spawn(_runHook(alive_, this, kBackScript), "LinuxKioskView back");
    backsSeen_ = now;
  });
  spawn(_initialize(alive_, this), "LinuxKioskView start");
}

LinuxKioskView::~LinuxKioskView() {
  alive_->onScreen = false;
  reloadListener_.reset();
  endSessionListener_.reset();
  backListener_.reset();
  controllerListener_.reset();
  speech_.cancel();
  controller_.onTitleChanged(nullptr);
  controller_.onLoadEnd(nullptr);
  GtkWidget* browser = controller_.widget();
  if (browser && gtk_widget_get_parent(browser)) gtk_container_remove(GTK_CONTAINER(holder_), browser);
  controller_.dispose();
}

void LinuxKioskView::setUrl(std::string url) {
  if (url == url_) return;
  speech_.cancel();
  url_ = std::move(url);
  spawn(_load(alive_, this, url_, false), "LinuxKioskView load");
}

bool LinuxKioskView::onPageOrigin(const std::string& url) const { return sameOrigin(url, url_); }

void LinuxKioskView::showBrowser() {
  GtkWidget* browser = controller_.ready() ? controller_.widget() : nullptr;
  GtkWidget* shown = gtk_bin_get_child(GTK_BIN(holder_));
  if (browser == shown) return;
  if (shown) gtk_container_remove(GTK_CONTAINER(holder_), shown);
  if (!browser) return;
  controller_.addStyleSheet(kHiddenPointerStyle);
  gtk_container_add(GTK_CONTAINER(holder_), browser);
  gtk_widget_show(browser);
}

void LinuxKioskView::onTitle(const std::string& title) {
  // Until the page asked for last has come, titles are those of the page it replaces (the
  // previous version's, on the same origin as likely as not): they say nothing of this one.
  if (!controller_.showsLastRequestedPage()) return;
  // Page states and read-aloud requests count only from the version's own page: a page that
  // navigated elsewhere cannot steer the runtime or the speaker. Said once per page, so that an
  // operator sees why it went silent.
  const std::string current = controller_.currentUrl();
  if (!onPageOrigin(current)) {
    bool message = startsWith(title, "lqk:") || startsWith(title, "lqk-say:");
    if (message && originRefusalLoggedFor_ != url_) {
      originRefusalLoggedFor_ = url_;
      runtime_._log("page messages refused: " + pageMovedText(current, url_));
    }
    return;
  }
  if (speech_.handleTitle(title)) {
    if (long long sequence = speech_.lastSequence())
      spawn(settle(controller_.runJavaScript(KioskSpeech::acknowledgementScript(sequence))), "read-aloud acknowledgement");
    return;
  }
  runtime_.onPageTitle(title);
}

void LinuxKioskView::onLoadEnd(const std::string& loaded) {
  if (startsWith(loaded, kLoadFailedPrefix)) {
    runtime_.onPageLoadFailed("code " + loaded.substr(std::string(kLoadFailedPrefix).size()) + " at " +
                              kioskPageWhere(url_));
    return;
  }
  speech_.pageStarted();
  if (onPageOrigin(loaded)) spawn(_injectShim(alive_, this), "LinuxKioskView read-aloud");
}

Task<void> LinuxKioskView::_initialize(std::shared_ptr<Alive> alive, LinuxKioskView* self) {
  std::string failure;
  try {
    co_await self->controller_.initialize(self->url_);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty() && alive->onScreen) self->runtime_.onPageLoadFailed("browser did not start: " + failure);
}

Task<void> LinuxKioskView::_load(std::shared_ptr<Alive> alive, LinuxKioskView* self, std::string url, bool reload) {
  try {
    co_await self->controller_.whenReady();
  } catch (...) {
    co_return;  // the view went before its browser existed
  }
  if (!alive->onScreen) co_return;
  bool unanswered = false;
  if (reload) {
    try {
      co_await self->controller_.evaluateJavaScript("0", kAnswerTimeout);
    } catch (const JavaScriptError& e) {
      unanswered = e.timedOut();
    } catch (...) {
    }
    if (!alive->onScreen) co_return;
  }
  std::string failure;
  try {
    // Not a conditional expression: in a coroutine GCC 12 evaluates both of its arms.
    Future<void> load;
    if (unanswered) {
      self->runtime_._log("page did not answer; reloading it in a new web process");
      load = self->controller_.loadUrlInNewProcess(url);
    } else {
      load = self->controller_.loadUrl(url);
    }
    co_await waitWithin(std::move(load), kLoadTimeout);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty() && alive->onScreen)
    self->runtime_.onPageLoadFailed("reload of " + kioskPageWhere(url) + ": " + failure);
}

Task<void> LinuxKioskView::_runHook(std::shared_ptr<Alive> alive, LinuxKioskView* self, std::string script) {
  try {
    co_await self->controller_.whenReady();
    if (!alive->onScreen) co_return;
    co_await self->controller_.runJavaScript(script);
  } catch (...) {
    // A page without the hook, or one that throws, ignores the request.
  }
}

Task<void> LinuxKioskView::_injectShim(std::shared_ptr<Alive> alive, LinuxKioskView* self) {
  std::string failure;
  try {
    co_await self->controller_.runJavaScript(KioskSpeech::shimScript());
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!alive->onScreen) co_return;
  KioskSpeech::log(failure.empty() ? "read-aloud ready on the page" : "read-aloud could not be set up: " + failure);
}

// ---------------------------------------------------------------- kiosk layer

LinuxKioskSurface::LinuxKioskSurface(MqttState state, GtkWidget* child)
    : LinuxKioskSurface(state, child, KioskCampaignService::instance(), KioskSpeech::instance()) {}

LinuxKioskSurface::LinuxKioskSurface(MqttState state, GtkWidget* child, KioskCampaignService& runtime,
                                     KioskSpeech& speech)
    : Layer(child, "LinuxKioskSurface"), state_(state), child_(child), runtime_(runtime), speech_(speech) {
  // The page lies in a box without a window of its own, as the prompt does: the overlay then
  // draws the two in the order they were added, the prompt last. (Beside the prompt, a child
  // with a window of its own would be drawn after it, over it, while the prompt still took the
  // taps.) Where no page is, taps go through to signage.
  pageSlot_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(pageSlot_, "kiosk-page-slot");
  gtk_overlay_add_overlay(overlay(), pageSlot_);
  gtk_overlay_set_overlay_pass_through(overlay(), pageSlot_, TRUE);
  gtk_widget_set_no_show_all(pageSlot_, TRUE);  // build() shows it while it holds the page
  approvals_ = new LinuxKioskApprovalOverlay(runtime_);
  gtk_widget_set_halign(approvals_->widget(), GTK_ALIGN_FILL);
  gtk_widget_set_valign(approvals_->widget(), GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(overlay(), approvals_->widget());
  runtimeListener_ = ListenerHandle(runtime_, [this] { build(); });
  build();
}

LinuxKioskSurface::~LinuxKioskSurface() {
  runtimeListener_.reset();
  if (reportedOnScreen_) runtime_.pageOnScreen(false);
}

void LinuxKioskSurface::setState(MqttState state) {
  if (state == state_) return;
  state_ = state;
  build();
}

void LinuxKioskSurface::build() {
  if (building_) {  // the runtime heard of the page and told its listeners, this layer among them
    buildAgain_ = true;
    return;
  }
  building_ = true;
  do {
    buildAgain_ = false;
    const bool pairingCode = state_ == MqttState::pairedScreen;
    const bool on = runtime_.ownsScreen() && runtime_.current && !pairingCode;
    if (child_) gtk_widget_set_child_visible(child_, !on);
    if (on && !view_) {
      view_ = new LinuxKioskView(runtime_.current->playerUrl, runtime_, speech_);
      gtk_container_add(GTK_CONTAINER(pageSlot_), view_->widget());
      gtk_widget_show(view_->widget());
    } else if (on) {
      view_->setUrl(runtime_.current->playerUrl);
    } else if (view_) {
      GtkWidget* gone = view_->widget();
      view_ = nullptr;
      gtk_widget_destroy(gone);
    }
    // Shown only while it holds the page: an empty slot would still lie over signage, and a
    // video under it could not paint its frames straight into the window.
    gtk_widget_set_visible(pageSlot_, view_ != nullptr);
    approvals_->setAllowed(!pairingCode);
    if (on != reportedOnScreen_) {
      reportedOnScreen_ = on;
      runtime_.pageOnScreen(on);
    }
  } while (buildAgain_);
  building_ = false;
}

}  // namespace lv
