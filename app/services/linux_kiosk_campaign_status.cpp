// Runtime status reports of kiosk versions to the CMS ("error" at each recovery, "idle" for
// the version that leaves the screen). Nobody waits for them and failures are not repeated.
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "services/linux_kiosk_campaign.hpp"

#include "platform/http_client.hpp"
#include "utils/constants.hpp"

namespace lv {

namespace {
Task<void> postStatus(std::string url, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.contentType = "application/json; charset=utf-8";
  request.body = std::move(body);
  request.timeouts.connectMs = 10000;
  request.timeouts.firstByteMs = 10000;
  try {
    (void)co_await HttpClient::instance().send(request);
  } catch (...) {
  }
}
}  // namespace

std::string KioskCampaignService::statusUri(const std::string& versionId, const std::string& playerCode) {
  return apiBaseUrl() + "kiosk-runtime/" + encodeUriComponent(versionId) + "/status?player=" +
         encodeQueryComponent(playerCode);
}

void KioskCampaignService::_postStatus(const std::string& state, std::optional<KioskPayload> version) {
  if (!version) version = current;
  if (!version || !started_ || playerCode_.empty()) return;
  ordered_json body = ordered_json::object();
  body["state"] = state;
  body["sessionActive"] = false;
  spawn(postStatus(statusUri(version->versionId, playerCode_), encodeJson(body)), "kiosk status");
}

}  // namespace lv
