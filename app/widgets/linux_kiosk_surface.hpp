// The kiosk layer of the root stack, directly around the screen of the player's state. While
// the kiosk runtime owns the screen (and the state is not the pairing code, which a kiosk page
// never covers) the signage screen below stays laid out and running but is neither painted nor
// touchable, and the kiosk page shows in LinuxKioskView; the approval prompt lies above both.
//
// LinuxKioskView is the kiosk page's browser: one view under a fixed key that a version change
// reuses (only the URL loads anew). It relays the page's titles (page states to the runtime,
// read-aloud messages to KioskSpeech) while the page is on the origin of the version's page,
// reports failed loads, reloads on the runtime's request and runs the page's back and
// end-session hooks. The mouse pointer is hidden over it.
#pragma once

#include <memory>
#include <string>

#include "core/clock.hpp"
#include "core/notifier.hpp"
#include "platform/web_view.hpp"
#include "utils/mqtt_state.hpp"
#include "views/view.hpp"
#include "widgets/layer.hpp"

namespace lv {

class KioskCampaignService;
class KioskSpeech;
class LinuxKioskApprovalOverlay;

class LinuxKioskView : public View {
 public:
  static constexpr const char* kKey = "linux-kiosk-view";
  static constexpr Millis kLoadTimeout{10000};
  // Before a reload the runtime asks for, the page is asked this long for an answer: a page
  // stuck in its script holds its web process, which would never take the load.
  static constexpr Millis kAnswerTimeout{5000};
  static constexpr const char* kEndSessionScript = "window.__lqKioskEndSession && window.__lqKioskEndSession()";
  static constexpr const char* kBackScript = "window.__lqKioskBack && window.__lqKioskBack()";
  // Keeps the pointer off the page whatever cursor the page asks for.
  static constexpr const char* kHiddenPointerStyle = "*, *::before, *::after { cursor: none !important; }";

  LinuxKioskView(std::string url, KioskCampaignService& runtime, KioskSpeech& speech);
  ~LinuxKioskView() override;

  // The same view shows another page: read-aloud stops and the new URL loads. The same URL
  // loads nothing.
  void setUrl(std::string url);
  const std::string& url() const { return url_; }
  WebViewController& controller() { return controller_; }
  // True when url is on the origin (scheme, host, port) of the version's page.
  bool onPageOrigin(const std::string& url) const;

 private:
  struct Alive;
  static Task<void> _initialize(std::shared_ptr<Alive> alive, LinuxKioskView* self);
  // A reload (the runtime's recovery) first checks that the page answers; one that does not is
  // loaded in a new web process.
  static Task<void> _load(std::shared_ptr<Alive> alive, LinuxKioskView* self, std::string url, bool reload);
  static Task<void> _runHook(std::shared_ptr<Alive> alive, LinuxKioskView* self, std::string script);
  static Task<void> _injectShim(std::shared_ptr<Alive> alive, LinuxKioskView* self);
  void onTitle(const std::string& title);
  void onLoadEnd(const std::string& url);
  void showBrowser();

  std::string url_;
  std::string originRefusalLoggedFor_;  // the page whose messages from elsewhere were logged
  KioskCampaignService& runtime_;
  KioskSpeech& speech_;
  WebViewController controller_;
  std::shared_ptr<Alive> alive_;
  GtkWidget* holder_;  // the black area the browser goes into
  ListenerHandle controllerListener_;
  ListenerHandle reloadListener_, endSessionListener_, backListener_;
  int reloadsSeen_ = 0, endSessionsSeen_ = 0, backsSeen_ = 0;
};

class LinuxKioskSurface : public Layer {
 public:
  LinuxKioskSurface(MqttState state, GtkWidget* child);
  LinuxKioskSurface(MqttState state, GtkWidget* child, KioskCampaignService& runtime, KioskSpeech& speech);
  ~LinuxKioskSurface() override;

  // A later state of the player (the pairing code must never be covered).
  void setState(MqttState state);
  MqttState state() const { return state_; }
  // The kiosk page covers signage now.
  bool kioskOn() const { return view_ != nullptr; }
  LinuxKioskView* kioskView() const { return view_; }
  LinuxKioskApprovalOverlay* approvalOverlay() const { return approvals_; }

 private:
  void build();

  MqttState state_;
  GtkWidget* child_;
  KioskCampaignService& runtime_;
  KioskSpeech& speech_;
  GtkWidget* pageSlot_ = nullptr;   // where the kiosk page goes, under the prompt
  LinuxKioskView* view_ = nullptr;  // owned by its widget
  LinuxKioskApprovalOverlay* approvals_ = nullptr;
  bool reportedOnScreen_ = false;
  bool building_ = false;
  bool buildAgain_ = false;
  ListenerHandle runtimeListener_;
};

}  // namespace lv
