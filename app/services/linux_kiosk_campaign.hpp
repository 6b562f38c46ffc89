// The kiosk runtime: takes kiosk schedules from the CMS, keeps the runtime documents of their
// versions ready, decides every 5 seconds which kiosk campaign owns the screen, swaps without
// cutting off a customer session, yields to signage during breaks, supervises the page through
// the states it reports, reports to the CMS and offers pending approvals to the prompt.
//
// While ownsScreen() is true the kiosk layer covers signage with the kiosk page; signage keeps
// running unseen behind it. showing() also needs the layer's word that the page is on screen:
// until then signage is what people see, so it keeps its proof of play, triggers and ads.
// Listeners are told when a version is shown, when the screen goes back to signage, when a
// break starts or ends, when a failure back-off starts or ends and when showing() changes
// because the page came on screen or left it.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/clock.hpp"
#include "core/notifier.hpp"
#include "core/shared_text.hpp"
#include "core/task.hpp"
#include "core/value_notifier.hpp"
#include "services/linux_kiosk_cache.hpp"
#include "services/linux_kiosk_model.hpp"
#include "services/linux_kiosk_schedule.hpp"

namespace lv {

enum class KioskSwapDecision { apply, wait, requestEnd };
enum class KioskApprovalSend { sent, gone, failed };

// When a waiting change may replace what the page shows.
class KioskSwapPolicy {
 public:
  static constexpr int kSessionGraceSeconds = 900;  // a session runs this long before it is asked to end
  static constexpr int kEndAnswerSeconds = 60;      // then this long before the change applies anyway
  static KioskSwapDecision decide(std::optional<WallTime> endRequestedAt, WallTime now, KioskPageState pageState,
                                  WallTime since);
};

class KioskCampaignService : public Notifier {
 public:
  static constexpr Millis kTickPeriod{5000};
  static constexpr int kWatchdogSeconds = 60;
  static constexpr int kBackoffSeconds = 120;
  static constexpr int kApprovedSwitchSeconds = 120;
  static constexpr int kDownloadRetrySeconds = 60;

  static KioskCampaignService& instance();
  explicit KioskCampaignService(KioskCache cache);
  ~KioskCampaignService() override;
  KioskCampaignService(const KioskCampaignService&) = delete;
  KioskCampaignService& operator=(const KioskCampaignService&) = delete;

  // Records the player code and starts the tick (once); a second start with the same code
  // changes nothing.
  void start(const std::string& playerCode);
  // Resumes the stored schedule (at application start).
  Future<void> restore();
  // The payload of a message on "<code>/kiosk"; never fails. A long one is read off the main
  // loop; messages are still taken in the order they came.
  Future<void> handleMessage(SharedText text);
  // A version is current and neither a break nor the failure back-off is in force.
  bool ownsScreen() const;
  // The screen is owned and the kiosk layer has its page on screen over signage.
  bool showing() const;
  // From the kiosk layer: its page came on screen (true) or left it (false). A page that comes
  // on screen starts afresh: no state yet, and a full watchdog period to report one.
  void pageOnScreen(bool shown);
  // From the kiosk view: every page title that is not a read-aloud message, and failed loads.
  void onPageTitle(const std::string& title);
  void onPageLoadFailed(const std::string& detail);
  // Asks the page to go back; false when disposed or not showing.
  bool requestBack();
  // Sends an on-screen decision to the CMS.
  Future<KioskApprovalSend> decideApproval(KioskApproval approval, bool approve);
  // The approvals that still wait for a decision on this screen.
  std::vector<KioskApproval> pendingApprovals() const;
  void dispose();

  bool started() const { return started_; }
  int startCount() const { return starts_; }
  const std::string& playerCode() const { return playerCode_; }

  static std::string approvalDecisionUri(const std::string& requestId, const std::string& playerCode);
  static std::string approvalDecisionBody(bool approve);
  static std::string statusUri(const std::string& versionId, const std::string& playerCode);

  KioskCache cache;
  KioskScheduleSet schedule;
  SharedText scheduleText;  // the text `schedule` is stored as; none before the first schedule
  int scheduleGeneration = 0;  // counts the schedules taken in
  std::set<std::string> readyVersionIds;
  std::optional<KioskPayload> current;
  std::optional<KioskPayload> pending;
  bool ending = false;
  std::optional<WallTime> pendingSince;
  std::optional<WallTime> endRequestedAt;
  KioskPageState pageState = KioskPageState::none;
  WallTime lastStateAt;
  int failures = 0;
  std::optional<WallTime> backoffUntil;
  std::optional<KioskInterrupt> currentBreak;
  ValueNotifier<std::optional<KioskApproval>> approvalPrompt;
  std::set<std::string> decidedRequestIds;
  ValueNotifier<int> reloadRequests{0};
  ValueNotifier<int> endSessionRequests{0};
  ValueNotifier<int> backRequests{0};
  std::optional<std::string> approvedCampaignId;
  std::optional<WallTime> approvedUntil;
  TimerPtr tickTimer;
  TimerPtr retryTimer;
  bool disposed = false;
  SharedText lastMessage;  // the text of the last message taken in, none before the first
  std::optional<Future<void>> downloading;
  std::optional<WallTime> retryDownloadAt;
  std::string lastSummary;

  // Parts of the runtime (their own source files hold them).
  void _tick();
  void _evaluate();
  void _updateBreak();
  void _updatePrompt();
  bool _waitsForDecision(const KioskApproval& approval, WallTime t) const;
  void _show(const KioskPayload& version);
  void _recover(const std::string& reason);
  bool _switchNowNow(WallTime now);
  void _postStatus(const std::string& state, std::optional<KioskPayload> version = std::nullopt);
  void _log(const std::string& line);
  void _startTick();
  Future<void> _downloadMissing();
  Future<void> _saveSchedule();
  Task<std::optional<std::string>> _download(KioskPayload payload);
  Task<std::optional<int>> _postDecision(std::string requestId, bool approve);

 private:
  Task<void> _restore();
  Task<void> _handleMessage(SharedText text);
  Task<void> _downloadPass(Completer<void> mine);
  Task<void> _tickDownload();
  Task<KioskApprovalSend> _decide(KioskApproval approval, bool approve);
  Task<void> _clearKeepingApprovals();
  WallTime now() const { return Clock::instance().now(); }

  std::string playerCode_;
  int pagesOnScreen_ = 0;
  bool started_ = false;
  int starts_ = 0;
  // False once the service is destroyed: work that waited on the network reads this, not the
  // service, to learn that there is nothing left to record its outcome in.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv
