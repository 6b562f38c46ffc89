// The kiosk runtime's supervision of the page: reported states, failed loads, reloads and the
// back-off to signage after the third failure.
#include "services/linux_kiosk_campaign.hpp"

namespace lv {

void KioskCampaignService::onPageTitle(const std::string& title) {
  KioskPageState state = kioskPageStateFromTitle(title);
  if (state == KioskPageState::none) return;
  if (state != pageState) _log("page " + kioskPageStateName(state));
  pageState = state;
  if (state == KioskPageState::error)
    _recover("page reported an error");
  else if (state != KioskPageState::loading)
    failures = 0;
  _tick();
}

void KioskCampaignService::onPageLoadFailed(const std::string& detail) {
  _recover("page failed to load" + (detail.empty() ? std::string() : " (" + detail + ")"));
}

bool KioskCampaignService::requestBack() {
  if (disposed || !showing()) return false;
  backRequests.set(backRequests.value() + 1);
  return true;
}

void KioskCampaignService::_recover(const std::string& reason) {
  lastStateAt = now();
  ++failures;
  _postStatus("error");
  if (failures < 3) {
    _log(reason + "; reloading (" + std::to_string(failures) + "x)");
    if (retryTimer) retryTimer->cancel();
    retryTimer = Clock::instance().oneShot(Millis(failures * 5000), [this] {
      if (disposed) return;
      // The reloaded page is shown afresh: it is supervised like a new one, so one that hangs
      // after the reload and reports nothing is caught by the watchdog 60 s after the failure.
      pageState = KioskPageState::none;
      reloadRequests.set(reloadRequests.value() + 1);
    });
    return;
  }
  _log(reason + "; back to scheduled signage, retrying in 2 minutes");
  backoffUntil = now() + std::chrono::seconds(kBackoffSeconds);
  failures = 0;
  notifyListeners();
}

}  // namespace lv
