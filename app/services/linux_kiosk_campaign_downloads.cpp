// The kiosk runtime's download pass: fetches the runtime documents of scheduled versions that
// are not stored yet, validates and stores them, and tidies the kiosk folder.
#include <glib.h>

#include "platform/http_client.hpp"
#include "services/linux_kiosk_campaign.hpp"

namespace lv {

namespace {
constexpr int kAttempts = 4;
constexpr int kWaitAfterAttemptSeconds[] = {2, 5, 10};

Task<void> drain(HttpBodyStream& stream) {
  while (!stream.finished()) {
    HttpChunk c = co_await stream.read();
    if (c.empty()) break;
  }
}
}  // namespace

Future<void> KioskCampaignService::_downloadMissing() {
  Completer<void> mine;
  launch(_downloadPass(mine));
  return mine.future();
}

Task<void> KioskCampaignService::_downloadPass(Completer<void> mine) {
  while (downloading) co_await settle(*downloading);
  downloading = mine.future();
  std::exception_ptr error;
  try {
    bool failed = false;
    // The campaigns are walked in place, one copied at a time: a schedule may list tens of
    // thousands. A schedule taken in meanwhile ends the walk; its own pass follows this one.
    const int generation = scheduleGeneration;
    for (size_t i = 0; i < schedule.campaigns.size() && scheduleGeneration == generation; ++i) {
      if (readyVersionIds.count(schedule.campaigns[i].payload.versionId)) continue;
      const KioskScheduleEntry e = schedule.campaigns[i];
      const KioskPayload& p = e.payload;
      if (co_await cache.hasDocument(p.versionId)) {
        readyVersionIds.insert(p.versionId);
        continue;
      }
      std::optional<std::string> document = co_await _download(p);
      if (!document) {
        failed = true;
        continue;
      }
      try {
        co_await cache.saveDocument(p, *document);
        readyVersionIds.insert(p.versionId);
        _log(p.label() + " downloaded (" + e.schedule.describe() + ")");
      } catch (const std::exception& ex) {
        _log("could not save " + p.label() + ": " + ex.what());
        failed = true;
      }
    }
    if (failed)
      retryDownloadAt = now() + std::chrono::seconds(kDownloadRetrySeconds);
    else
      retryDownloadAt.reset();
    std::set<std::string> keep = schedule.versionIds();
    if (current) keep.insert(current->versionId);
    if (schedule.campaigns.empty() && !current) {
      co_await cache.clear();
      if (!schedule.approvals.empty()) {
        Future<void> saved = _saveSchedule();
        co_await saved;
      }
    } else {
      co_await cache.prune(keep);
    }
    for (auto it = readyVersionIds.begin(); it != readyVersionIds.end();)
      it = keep.count(*it) ? std::next(it) : readyVersionIds.erase(it);
  } catch (...) {
    error = std::current_exception();
  }
  if (downloading && downloading->state() == mine.future().state()) downloading.reset();
  if (error)
    mine.fail(error);
  else
    mine.complete();
}

Task<std::optional<std::string>> KioskCampaignService::_download(KioskPayload payload) {
  const std::string label = payload.label();
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    std::string failure;
    {
      HttpRequest request;
      request.url = payload.url;
      request.timeouts.connectMs = 15000;
      request.timeouts.firstByteMs = 30000;
      request.timeouts.betweenChunksMs = 30000;
      std::unique_ptr<HttpBodyStream> stream = co_await HttpClient::instance().open(request);
      const HttpResponse& head = stream->response();
      if (head.failed()) {
        failure = head.error;
      } else if (head.status == 404) {
        co_await drain(*stream);
        _log(label + " is not for this player (404)");
        co_return std::nullopt;
      } else if (head.status == 200) {
        std::string body;
        while (true) {
          HttpChunk c = co_await stream->read();
          if (c.empty()) break;
          body.append(c.data(), c.size());
          if (static_cast<long long>(body.size()) > kKioskDocumentMaxBytes) break;
        }
        if (static_cast<long long>(body.size()) > kKioskDocumentMaxBytes) {
          failure = "document is over 10 MB";
        } else if (stream->response().failed()) {
          failure = stream->response().error;
        } else if (!g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) {
          failure = "document is not valid UTF-8";
        } else if (auto reason = validateKioskDocument(payload, body)) {
          _log(label + " rejected: " + *reason);
          co_return std::nullopt;
        } else {
          co_return body;
        }
      } else {
        co_await drain(*stream);
        failure = "HTTP " + std::to_string(head.status);
      }
    }  // the attempt's connection is closed here
    _log("download of " + label + " failed (attempt " + std::to_string(attempt) + "): " + failure);
    if (disposed) co_return std::nullopt;
    if (attempt < kAttempts) co_await sleepFor(std::chrono::seconds(kWaitAfterAttemptSeconds[attempt - 1]));
  }
  co_return std::nullopt;
}

}  // namespace lv
