#include "platform/warm_web_process.hpp"

#include <webkit2/webkit2.h>

#include <utility>

#include "platform/web_process_memory.hpp"
#include "platform/web_script_dialogs.hpp"
#include "platform/web_view.hpp"

namespace lv {

namespace {
std::weak_ptr<WarmWebProcess>& innermostSharing() {
  static std::weak_ptr<WarmWebProcess> warm;
  return warm;
}

// The blank view of a warm process whose place has left the screen, kept for a while for the
// next place that shows a page: a screen that follows another (a playlist after a campaign)
// takes the process over instead of starting one. Never destroyed: the process ends with the
// player.
struct Idle {
  GtkWidget* view = nullptr;  // WebKitWebView, strong reference
  int processId = 0;
  TimerPtr expiry;
};
Idle& idle() {
  static Idle* kept = new Idle;
  return *kept;
}
// Warm processes of places on screen that hold a blank view now.
int blanksHeld = 0;

void dropIdle() {
  Idle& i = idle();
  i.expiry.reset();
  if (!i.view) return;
  GtkWidget* view = std::exchange(i.view, nullptr);
  i.processId = 0;
  gtk_widget_destroy(view);
  g_object_unref(view);
}
}  // namespace

std::optional<long> WarmWebProcess::limitKiB;

struct WarmWebProcess::Signals {
  // The process names itself for every page it creates, the blank one too.
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kWebProcessMessage) != 0) return FALSE;
    GVariant* pid = webkit_user_message_get_parameters(message);
    if (pid && g_variant_is_of_type(pid, G_VARIANT_TYPE_INT32))
      static_cast<WarmWebProcess*>(data)->processId_ = g_variant_get_int32(pid);
    return TRUE;
  }
  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<WarmWebProcess*>(data);
    self->ended_ = true;
    self->processId_ = 0;
  }
};

WarmWebProcess::Sharing::Sharing(const std::shared_ptr<WarmWebProcess>& warm) : before_(innermostSharing()) {
  innermostSharing() = warm;
}

WarmWebProcess::Sharing::~Sharing() { innermostSharing() = before_; }

std::weak_ptr<WarmWebProcess> WarmWebProcess::current() { return innermostSharing(); }

WarmWebProcess::~WarmWebProcess() {
  watch_.reset();
  // Kept only when no other place has a warm process already (a screen whose page came before
  // this one left has made its own).
  if (!blank_ || !fitForAnotherPage() || idle().view || blanksHeld > 1) {
    dropBlankView();
    return;
  }
  --blanksHeld;
  g_signal_handlers_disconnect_by_data(blank_, this);
  Idle& i = idle();
  i.view = std::exchange(blank_, nullptr);
  i.processId = processId_;
  i.expiry = Clock::instance().oneShot(kIdleKeep, [] { dropIdle(); });
}

GtkWidget* WarmWebProcess::relatedView() {
  if (!WebEngine::initialized()) return nullptr;
  if (!fitForAnotherPage()) {
    dropBlankView();
    makeBlankView();
  }
  if (!watch_) {
    std::weak_ptr<WarmWebProcess> weak = weak_from_this();
    watch_ = Clock::instance().periodic(kWatchPeriod, [weak] {
      auto self = weak.lock();
      if (!self || !self->blank_ || self->fitForAnotherPage()) return;
      self->dropBlankView();
      self->makeBlankView();
    });
  }
  return blank_;
}

bool WarmWebProcess::fitForAnotherPage() const {
  if (!blank_ || ended_) return false;
  // A process busy in a page's endless script would freeze every page given to it.
  if (!webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(blank_))) return false;
  if (!limitKiB) return true;
  std::optional<long> held = processResidentAnonymousKiB(processId_);
  return !held || *held <= *limitKiB;
}

void WarmWebProcess::makeBlankView() {
  ended_ = false;
  if (takeIdleView()) return;
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebEngine::pageContext(), nullptr));
  blank_ = GTK_WIDGET(g_object_ref_sink(view));
  refuseScriptDialogs(WEBKIT_WEB_VIEW(blank_));
  ++blanksHeld;
  processId_ = 0;
  g_signal_connect(blank_, "user-message-received", G_CALLBACK(Signals::onUserMessage), this);
  g_signal_connect(blank_, "web-process-terminated", G_CALLBACK(Signals::onTerminated), this);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(blank_), "about:blank");
}

bool WarmWebProcess::takeIdleView() {
  Idle& i = idle();
  if (!i.view) return false;
  // A process that ended while it was kept (no one heard it end) is no longer there.
  if (i.processId == 0 || !processResidentAnonymousKiB(i.processId)) {
    dropIdle();
    return false;
  }
  i.expiry.reset();
  blank_ = std::exchange(i.view, nullptr);
  ++blanksHeld;
  processId_ = std::exchange(i.processId, 0);
  g_signal_connect(blank_, "user-message-received", G_CALLBACK(Signals::onUserMessage), this);
  g_signal_connect(blank_, "web-process-terminated", G_CALLBACK(Signals::onTerminated), this);
  if (fitForAnotherPage()) return true;
  dropBlankView();
  return false;
}

void WarmWebProcess::dropBlankView() {
  if (!blank_) return;
  --blanksHeld;
  g_signal_handlers_disconnect_by_data(blank_, this);
  GtkWidget* view = blank_;
  blank_ = nullptr;
  processId_ = 0;
  // The pages made in the process keep it for as long as they live.
  gtk_widget_destroy(view);
  g_object_unref(view);
}

}  // namespace lv
