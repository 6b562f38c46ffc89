// The on-screen approval prompt of kiosk campaigns. LinuxKioskApprovalOverlay follows the
// runtime's approvalPrompt and shows one _ApprovalPrompt per request (a new request gets a
// prompt with fresh state): the screen dimmed, a white card with the campaign, its schedule,
// what it would replace and when the request expires, and the buttons "Decline" and "Approve"
// ("Approve" has the keyboard focus; Escape moves it to "Decline" without deciding).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/notifier.hpp"
#include "core/task.hpp"
#include "services/linux_kiosk_model.hpp"
#include "views/view.hpp"

namespace lv {

class KioskCampaignService;
class _ApprovalPrompt;

class LinuxKioskApprovalOverlay : public View {
 public:
  explicit LinuxKioskApprovalOverlay(KioskCampaignService& runtime);
  ~LinuxKioskApprovalOverlay() override;

  // False on the pairing-code screen: no prompt shows there.
  void setAllowed(bool allowed);
  // The prompt on screen, or nullptr.
  _ApprovalPrompt* prompt() const { return prompt_; }

 private:
  void build();

  KioskCampaignService& runtime_;
  bool allowed_ = true;
  _ApprovalPrompt* prompt_ = nullptr;  // owned by its widget
  ListenerHandle promptListener_;
};

class _ApprovalPrompt : public View {
 public:
  enum class Decision { approve, decline };
  static constexpr Millis kRefreshPeriod{60000};
  static constexpr const char* kSendFailedText = "Could not send. Try again.";
  static constexpr const char* kAccentColour = "#1565c0";

  _ApprovalPrompt(KioskApproval approval, KioskCampaignService& runtime);
  ~_ApprovalPrompt() override;

  // The same request with newer details.
  void setApproval(KioskApproval approval);
  const KioskApproval& approval() const { return approval_; }
  // Sizes scale with the available width / 1280, clamped to 0.9..2.2.
  static double scaleFor(int width);

  std::optional<Decision> sending() const { return sending_; }
  const std::optional<std::string>& errorText() const { return errorText_; }
  GtkWidget* approveButton() const { return approve_; }
  GtkWidget* declineButton() const { return decline_; }
  // The texts on the card, top to bottom (for people reading the screen and for tests).
  std::vector<std::string> lines() const;

  // A press of "Approve" (true) or "Decline" (false).
  void _answer(bool approve);

 private:
  static Task<void> _send(std::shared_ptr<bool> alive, _ApprovalPrompt* self, bool approve);
  void refresh();
  void restyle();
  static void onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static void onMap(GtkWidget*, gpointer self);

  KioskApproval approval_;
  KioskCampaignService& runtime_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TimerPtr refreshTimer;
  std::optional<Decision> sending_;
  std::optional<std::string> errorText_;
  double scale_ = 1.0;
  int width_ = 0, height_ = 0;
  guint restyleIdle_ = 0;
  bool focused_ = false;
  GtkWidget* previousFocus_ = nullptr;  // weak: where the keyboard goes back to afterwards
  GtkWidget *scroller_, *card_, *heading_, *name_, *schedule_, *replaceHeading_, *replaceBox_, *expiry_, *error_;
  GtkWidget *buttons_, *decline_, *approve_;
  GtkWidget *declineLabel_, *approveLabel_, *declineSpinner_, *approveSpinner_;
};

}  // namespace lv
