// Content intake and media download: parsing campaign and playlist messages, player tags,
// collecting what has to be fetched, the download runs with their progress, the rewrite of
// media URLs to local files, the end state and the campaign acknowledgements.
#include <cxxabi.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#include <iostream>
#include <set>

#include "core/after_next_frame.hpp"
#include "core/clock.hpp"
#include "core/json_text.hpp"
#include "core/next_turn.hpp"
#include "core/paths.hpp"
#include "core/state_error.hpp"
#include "core/text.hpp"
#include "models/compaign_ads.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "models/play_list_model.hpp"
#include "platform/preferences.hpp"
#include "services/data_feed_binding.hpp"
#include "services/linux_asset_cache.hpp"
#include "services/mqtt_client_service.hpp"
#include "utils/constants.hpp"
#include "utils/globle_variable.hpp"
#include "utils/local_media_path.hpp"
#include "utils/log_format.hpp"
#include "utils/startup_stages.hpp"
#include "view_models/campaign_media_collection.hpp"
#include "view_models/content_message_reading.hpp"
#include "view_models/mqtt_view_model.hpp"
#include "view_models/restriction_context.hpp"
#include "view_models/owed_content_answer.hpp"
#include "view_models/quiet_media_retry.hpp"

namespace lv {

namespace {

constexpr const char* kLastCampaignPayloadKey = "last_publish_campaign_payload";
constexpr const char* kDownloadRefused = "Media download is not currently allowed";
constexpr const char* kForeignLocalMedia = "Local media file outside the player's folders";
constexpr Millis kProgressNotifyGap{100};
constexpr Millis kPlaylistRetryPause{2000};
constexpr int kPlaylistAttempts = 3;
constexpr int kPlaylistItemsPerTurn = 32;  // playlist media taken in one turn of the main loop at most

// The address the download run fetches.
OptText fetchUrlOf(const MediaItem& item) {
  if (hasType(item, "sticker") && item.settings && item.settings->remoteSrc) return item.settings->remoteSrc;
  return item.mediaUrl;
}

// Every item of the zones at any depth, fetched or not.
template <class Visit>
void everyItem(const std::optional<ZoneList>& zones, Visit& fn) {
  if (!zones) return;
  for (const auto& zone : *zones) {
    if (!zone || !zone->mediaItems) continue;
    for (const auto& item : *zone->mediaItems) {
      if (!item) continue;
      fn(*item);
      everyItem(item->zones, fn);
    }
  }
}

// What the content on hand still uses: the texts that may name a cached file, and the keys of
// the saved feed rows of its items. One walk over every item, for both. The source of an item
// shown as it is (a text's markup, inline SVG, a web application's address) was never fetched,
// so it names no file of the cache; a campaign may hold hundreds of thousands of them.
struct ContentInUse {
  std::set<std::string> files;
  std::set<std::string> feedRows;

  void note(const OptText& text) {
    if (text && LinuxAssetCache::mayNameAFile(*text)) files.insert(*text);
  }
  void operator()(MediaItem& item) {
    if (!shownWithoutDownload(item)) note(item.mediaUrl);
    if (item.settings) {
      note(item.settings->remoteSrc);
      note(item.settings->creative_url);
    }
    if (!item.dataFeed) return;
    if (auto binding = FeedBinding::fromJson(*item.dataFeed))
      feedRows.insert(savedFeedRowKey(item.id.value_or(""), binding->feedId));
  }
};

bool hasTopLevelMedia(const Campaign& campaign) {
  if (!campaign.zones) return false;
  for (const auto& zone : *campaign.zones)
    if (zone && zone->mediaItems && !zone->mediaItems->empty()) return true;
  return false;
}

// "https://host[:port]" of the CMS API base URL.
std::string cmsOrigin() {
  const std::string base = apiBaseUrl();
  size_t scheme = base.find("://");
  size_t pathStart = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return base.substr(0, pathStart);
}

// A "/"-relative media path names a file on the CMS host, as the download fetches it.
std::string absoluteMediaUrl(const std::string& url) {
  std::string text = trim(url);
  return startsWith(text, "/") ? cmsOrigin() + text : text;
}

std::optional<std::string> percentDecoded(const std::string& text) {
  gchar* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  if (!decoded) return std::nullopt;
  std::string out = decoded;
  g_free(decoded);
  return out;
}

// The last path segment of a URL, percent escapes decoded; the whole text when it does not
// parse as a URL or has no path segment.
std::string lastPathSegment(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return urlForReport(url);
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  size_t slash = path.rfind('/');
  std::string segment = slash == std::string::npos ? path : path.substr(slash + 1);
  if (segment.empty()) return urlForReport(url);
  return percentDecoded(segment).value_or(urlForReport(url));
}

bool isHex(char c) { return g_ascii_isxdigit(c); }

// Length of an identifier prefix "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" at pos (0 when none).
size_t identifierAt(const std::string& text, size_t pos) {
  static const int groups[] = {8, 4, 4, 4, 12};
  size_t at = pos;
  for (int g = 0; g < 5; ++g) {
    if (g > 0) {
      if (at >= text.size() || text[at] != '-') return 0;
      ++at;
    }
    for (int k = 0; k < groups[g]; ++k, ++at)
      if (at >= text.size() || !isHex(text[at])) return 0;
  }
  return at - pos;
}

std::string percentText(double fraction) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", fraction * 100);
  return buffer;
}

std::string describe(std::exception_ptr e) { return describeError(e); }

// The demangled type name of an error, for the debug log.
std::string errorTypeName(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (...) {
    std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return "unknown";
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : type->name();
    std::free(name);
    return out;
  }
}

bool isRefusal(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const StateError& s) {
    return s.message() == kForeignLocalMedia;
  } catch (...) {
    return false;
  }
}

}  // namespace

// The downloading screen from its first file, with no progress yet.
void MqttViewModel::_showDownloadStarting() {
  setState(MqttState::downloading);
  notifyListeners();
  overallProgress = 0;
  downloadIndex = 0;
  fileProgress = 0;
}

// ---------------------------------------------------------------- campaign intake
Task<void> MqttViewModel::_intakeCampaign(std::shared_ptr<ContentMessageReading> reading, std::string revision) {
  _publishPlayerLog("Publish Campaign", "info");
  printContentModelLog(*reading);
  if (reading->refusal) std::rethrow_exception(reading->refusal);
  CampaignResponsePtr parsed = normalizeCampaignResponse(reading->campaign, reading->compositions);
  _storeTakenContent(*reading, revision);
  const json& message = storedMessage;
  // The reading collected the items of the campaigns as read; when the normalisation kept every
  // one of them, those are the items of `parsed`, and the walk over them stays off the loop.
  const bool keptAsRead = reading->collected && campaignListOf(parsed) == campaignListOf(reading->campaign);
  MediaItemList collected = keptAsRead ? std::move(*reading->collected) : collectCampaignMedia(campaignListOf(parsed));
  reading->collected.reset();
  markContentStage("campaign model read");
  campaigns = parsed;
  playlistWaiting_ = false;  // this content is newer than a playlist still waiting for its run
  const uint64_t generation = ++campaignGeneration_;
  _supersedeWaitingAcks();
  std::vector<std::string> refused = _refuseForeignLocalMedia(collected);
  _adoptPlayerTagsFromCampaigns(campaigns);

  PendingContentAck ack;
  ack.request = owedAnswerRequestOf(message);
  ack.generation = generation;
  ack.errors = refused;
  ack.revision = cacheRevision;  // its owed answer was noted with the stored content
  pendingContentAcks.push_back(std::move(ack));

  const CampaignList& list = campaignListOf(campaigns);
  for (size_t i = 0; i < list.size(); ++i) {
    const Campaign& c = *list[i];
    std::string alwaysPlay = "null";
    if (c.campaign_schedule && c.campaign_schedule->always_play)
      alwaysPlay = *c.campaign_schedule->always_play ? "true" : "false";
    std::cout << "[CampaignList] " << i << ": " << formatForLog(c.campaign_name)
              << " zones=" << (c.zones ? c.zones->size() : 0)
              << " composition=" << (c.isCompositionLayout() ? "true" : "false") << " alwaysPlay=" << alwaysPlay
              << std::endl;
  }
  if (!list.empty()) {
    _selectCompositionCampaignIndexIfPresent();
    if (campaignIndex >= static_cast<int>(list.size())) campaignIndex = 0;
  }
  notifyListeners();

  try {
    // The message's text is stored as "jsonObj" (just before); the last payload shares it.
    Preferences& preferences = Preferences::instance();
    if (!preferences.holdSameValue(kLastCampaignPayloadKey, kStoredContentKey)) {
      preferences.setSameAs(kLastCampaignPayloadKey, kStoredContentKey);
      if (!boundaryKey().restartShell())
        std::cout << "MQTT_LOGS:: No application shell to restart on publish_campaign; going on" << std::endl;
      markContentStage("application shell rebuilt");
    }
  } catch (const std::exception& e) {
    std::cout << "MQTT_LOGS:: Failed to restart app on publish_campaign: " << e.what() << std::endl;
  }

  bool anyMedia = false;
  for (const auto& c : list) anyMedia = anyMedia || (c && hasTopLevelMedia(*c));
  if (anyMedia)
    spawn(_startDownloadingForCampaign(std::move(collected)), "campaign download");
  else
    _flushContentSyncAcks({}, generation);
  co_return;
}

// Acknowledges the queued messages that no download is working on: newer content has replaced
// theirs before it was fetched, so it will never be on disk for them.
void MqttViewModel::_supersedeWaitingAcks() {
  std::vector<PendingContentAck> kept;
  std::vector<PendingContentAck> superseded;
  for (auto& entry : pendingContentAcks) {
    if (downloadGeneration_ && entry.generation == *downloadGeneration_)
      kept.push_back(std::move(entry));
    else
      superseded.push_back(std::move(entry));
  }
  pendingContentAcks = std::move(kept);
  for (const auto& entry : superseded) _answerOwedContent(entry, std::string(kSupersededContentAnswer));
}

// Media sources that would be opened as local files are checked before anything shows them:
// "/"-relative paths become addresses on the CMS host (as the download fetches them), and
// local files outside the player's own folders are removed from the item with a log line.
// `contentItems` are the content's collected items (collectCampaignMedia); the registered
// compositions' are added here.
std::vector<std::string> MqttViewModel::_refuseForeignLocalMedia(const MediaItemList& contentItems) {
  std::vector<std::string> errors;
  MediaItemList items = contentItems;
  MediaItemList registered = collectCampaignMedia(globalCompositionCampaigns());
  items.insert(items.end(), registered.begin(), registered.end());
  std::set<const MediaItem*> seen;
  for (const auto& item : items) {
    if (!seen.insert(item.get()).second) continue;
    std::vector<OptText*> sources{&item->mediaUrl};
    if (item->settings) {
      if (hasType(*item, "sticker")) sources.push_back(&item->settings->remoteSrc);
      if (MediaItemAdExtensions::isAd(*item)) sources.push_back(&item->settings->creative_url);
    }
    for (OptText* source : sources) {
      if (!*source) continue;
      std::string text = trim(**source);
      if (startsWith(text, "/") && !startsWith(text, "//")) {
        std::string full = cmsOrigin() + text;
        std::cout << "Converting relative path to full URL: " << urlForReport(text) << " -> " << urlForReport(full) << std::endl;
        **source = full;
        continue;
      }
      if (mediaSourceKind(text) != MediaSourceKind::localFile || allowedLocalMediaFile(text)) continue;
      std::string line = "Refused local media outside the player's folders: " + formatForLog(text);
      std::cout << "MQTT_LOGS:: " << line << std::endl;
      _debugLog(line);
      errors.push_back("download failed: " + lastPathSegment(text) + " (Bad state: " + kForeignLocalMedia + ")");
      **source = std::string();
    }
  }
  return errors;
}

void MqttViewModel::_adoptPlayerTagsFromCampaigns(const std::shared_ptr<CampaignResponse>& response) {
  const CampaignList& list = campaignListOf(response);
  if (list.empty()) return;
  std::vector<std::string> gathered;
  for (const auto& campaign : list) {
    if (!campaign || !campaign->player_tags) continue;
    for (const auto& tag : *campaign->player_tags) {
      std::string t = trim(tag);
      if (!t.empty() && std::find(gathered.begin(), gathered.end(), t) == gathered.end()) gathered.push_back(t);
    }
  }
  if (gathered.empty()) return;
  campaignTags = gathered;
  std::vector<std::string> merged = joinedTags(cmsTags, gathered);
  bool unchanged = merged.size() == playerTags.size();
  for (const auto& tag : merged)
    unchanged = unchanged && std::find(playerTags.begin(), playerTags.end(), tag) != playerTags.end();
  if (unchanged) return;
  playerTags = merged;
  auto joined = [](const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& t : tags) out += (out.empty() ? "" : ", ") + t;
    return out;
  };
  _debugLog("player tags from campaign payload: {" + joined(gathered) + "} -> device tags now [" + joined(merged) +
            "]");
}

// ---------------------------------------------------------------- collection
bool MqttViewModel::_isNestedCampaignMediaItem(const MediaItem& item) { return isNestedCampaignMediaItem(item); }

std::vector<std::shared_ptr<MediaItem>> MqttViewModel::_collectCampaignMediaItemsForDownload(
    const std::shared_ptr<CampaignResponse>& response) {
  return collectCampaignMedia(campaignListOf(response));
}

bool MqttViewModel::_campaignHasPlayableMediaItems(const std::shared_ptr<CampaignResponse>& response) {
  for (const auto& campaign : campaignListOf(response))
    if (campaign && campaign->is_paused != true && hasTopLevelMedia(*campaign)) return true;
  return false;
}

// ---------------------------------------------------------------- campaign download run
Task<void> MqttViewModel::_startDownloadingForCampaign(std::optional<MediaItemList> collected) {
  if (state == MqttState::downloading) {
    std::cout << "Downloads are already in progress." << std::endl;
    co_return;
  }
  const uint64_t generation = campaignGeneration_;
  downloadGeneration_ = generation;
  downloadRunning_ = true;
  _mediaRetry().forget();  // this run fetches whatever is missing
  std::vector<std::string> errors;
  std::exception_ptr failure;
  try {
    co_await _downloadCampaign(errors, std::move(collected));
  } catch (...) {
    failure = std::current_exception();
    errors.push_back("campaign download failed: " + describe(failure));
  }
  downloadGeneration_.reset();
  downloadRunning_ = false;
  size_t failures = errors.size();
  for (const auto& entry : pendingContentAcks)
    if (entry.generation == generation) failures += entry.errors.size();  // refused at the intake
  _flushContentSyncAcks(errors, generation);
  if (!failure) _mediaRetryAfterRun(generation, failures);
  _afterDownloadRun();
  if (failure) std::rethrow_exception(failure);
}

Task<void> MqttViewModel::_downloadCampaign(std::vector<std::string>& errors, std::optional<MediaItemList> collected) {
  const std::string revision = cacheRevision;
  markContentStage("download run started");
  _publishPlayerLog("Download Campaign", "info");
  CampaignResponsePtr response = campaigns;
  // Started by the intake, the run begins in the intake's turn of the loop, where nothing has
  // changed the items since it collected them: its collection is this one, and a second walk over
  // every item of a large campaign would hold the loop as long again.
  // The intake refused foreign local media of the items it collected, in this same turn.
  const bool refusedAtIntake = collected.has_value();
  MediaItemList items = collected ? std::move(*collected) : _collectCampaignMediaItemsForDownload(response);
  if (!refusedAtIntake) {
    std::vector<std::string> refused = _refuseForeignLocalMedia(items);
    errors.insert(errors.end(), refused.begin(), refused.end());
  }
  // A refusal only empties a source, so the items left to fetch are those still naming one: what
  // collecting again would give, without another walk over every item.
  std::erase_if(items, [](const MediaItemPtr& item) { return collectionUrlOf(*item).empty(); });
  downloadTotal = static_cast<int>(items.size());
  std::cout << "Total files to download: " << downloadTotal << std::endl;
  const bool playable = _campaignHasPlayableMediaItems(response);

  if (downloadTotal == 0) {
    if (playable) {
      std::cout << "No downloadable files; showing campaign with web/inline media (" << campaignListOf(response).size()
                << " campaign(s))." << std::endl;
      _selectCompositionCampaignIndexIfPresent();
      setState(MqttState::campaignScreen);
    } else {
      setState(MqttState::noContent);
    }
    notifyListeners();
    co_return;
  }

  _showDownloadStarting();
  std::function<void(long long, long long)> progress = [this](long long received, long long total) {
    _updateCurrentFileProgress(received, total);
  };

  for (size_t i = 0; i < items.size(); ++i) {
    MediaItem& item = *items[i];
    const double done = static_cast<double>(i + 1) / downloadTotal;
    const OptText url = fetchUrlOf(item);
    if (!url || url->empty()) {
      overallProgress = done;
      notifyListeners();
      continue;
    }
    downloadIndex = static_cast<int>(i);
    fileProgress = 0;
    notifyListeners();
    std::exception_ptr failure;
    try {
      showItemFromLocalCopy(item, *url, co_await _ensureLocalMediaUrl(*url, progress, revision));
      overallProgress = done;
      std::cout << "Overall progress: " << percentText(overallProgress) << "%" << std::endl;
      notifyListeners();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      if (onCampaignMediaReady) onCampaignMediaReady(item);
      continue;
    }
    const std::string error = describe(failure);
    std::cout << "Error downloading file: " << error << std::endl;
    errors.push_back("download failed: " + lastPathSegment(*url) + " (" + error + ")");
    if (isRefusal(failure)) {  // never opened as a file
      item.mediaUrl = std::string();
      if (item.settings && hasType(item, "sticker")) item.settings->remoteSrc = std::string();
    } else {
      // A copy an earlier run verified plays on (a full disk or a lost network must not turn
      // every showing into a download); the failure is reported all the same.
      Future<std::optional<std::string>> kept = LinuxAssetCache::media().verifiedCopy(absoluteMediaUrl(*url));
      if (std::optional<std::string> copy = co_await kept) showItemFromLocalCopy(item, *url, *copy);
      _noteFailedCampaignMedia(items[i], *url, failure);
    }
    _publishPlayerLog("A file could not be downloaded: " + _readableFileName(*url) +
                          ". The screen plays it from the network meanwhile and tries the download again at the "
                          "next update.",
                      "error");
    overallProgress = done;
    notifyListeners();
  }

  std::cout << "All files processed." << std::endl;
  markContentStage("media files ready (" + std::to_string(items.size()) + ")");
  _selectCompositionCampaignIndexIfPresent();
  const CampaignList& now = campaignListOf(campaigns);
  bool showable = campaignIndex >= 0 && campaignIndex < static_cast<int>(now.size()) && now[campaignIndex] &&
                  _campaignIsPlayable(*now[campaignIndex]);
  setState(showable ? MqttState::campaignScreen : MqttState::noContent);
  notifyListeners();
}

Task<std::string> MqttViewModel::_ensureLocalMediaUrl(std::string url,
                                                      std::function<void(long long, long long)> onProgress,
                                                      std::string revision) {
  std::string text = trim(url);
  if (startsWith(text, "<svg") || (contains(text, "<svg") && contains(text, "</svg>"))) co_return text;
  if (startsWith(text, "/")) {
    std::string full = cmsOrigin() + text;
    std::cout << "Converting relative path to full URL: " << urlForReport(text) << " -> " << urlForReport(full) << std::endl;
    text = full;
  }
  if (!startsWith(text, "http://") && !startsWith(text, "https://")) {
    if (mediaSourceKind(text) == MediaSourceKind::localFile && !allowedLocalMediaFile(text))
      throw StateError(kForeignLocalMedia);
    co_return text;
  }
  AssetFetchOptions options;
  options.revision = revision;
  options.onProgress = std::move(onProgress);
  Future<std::optional<std::string>> fetched = LinuxAssetCache::media().fetch(text, options);
  std::optional<std::string> local = co_await fetched;
  if (!local) throw StateError(kDownloadRefused);
  co_return *local;
}

void MqttViewModel::_updateCurrentFileProgress(long long received, long long total) {
  if (total <= 0) return;
  fileProgress = static_cast<double>(received) / static_cast<double>(total);
  overallProgress = downloadTotal < 1 ? 0 : (downloadIndex + fileProgress) / downloadTotal;
  WallTime now = Clock::instance().now();
  if (!lastProgressNotify || now - *lastProgressNotify >= kProgressNotifyGap) {
    lastProgressNotify = now;
    notifyListeners();
  }
}

std::string MqttViewModel::_readableFileName(const std::string& url) {
  std::string name = lastPathSegment(url);
  name = percentDecoded(name).value_or(name);
  size_t at = 0;
  while (size_t n = identifierAt(name, at)) {
    at += n;
    if (at < name.size() && name[at] == '-') ++at;
  }
  name = trim(name.substr(at));
  return name.empty() ? "a media file" : "\"" + name + "\"";
}

// ---------------------------------------------------------------- after a run
// Content that arrived during the run still waits for its own download (campaign messages
// first: a playlist still waiting came after them); otherwise the cache keeps only the files
// that the content on hand uses.
void MqttViewModel::_afterDownloadRun() {
  if (!pendingContentAcks.empty()) {
    spawn(_startDownloadingForCampaign(), "campaign download");
    return;
  }
  if (playlistWaiting_) {
    playlistWaiting_ = false;
    spawn(_startDownloadingForPlaylist(), "playlist download");
    return;
  }
  _pruneWhatContentNoLongerUsesSoon();
}

// The walk over every item of the content on hand runs once the frame of this turn is drawn: for
// a campaign of hundreds of thousands of items it holds the loop for tens of milliseconds, and
// the intake's turn has walked them already. A run that starts meanwhile prunes when it ends.
void MqttViewModel::_pruneWhatContentNoLongerUsesSoon() {
  if (pruneWaiting_) return;
  pruneWaiting_ = true;
  afterNextFrame([this, alive = std::weak_ptr<bool>(lifeToken_)] {
    if (alive.expired()) return;
    pruneWaiting_ = false;
    if (downloadRunning_ || playlistWaiting_ || !pendingContentAcks.empty()) return;
    ContentInUse inUse;
    for (const auto& campaign : campaignListOf(campaigns))
      if (campaign) everyItem(campaign->zones, inUse);
    for (const auto& campaign : globalCompositionCampaigns())
      if (campaign) everyItem(campaign->zones, inUse);
    _pruneMediaCache(std::move(inUse.files));
    // The saved feed rows of items that the content on hand no longer holds are dropped.
    pruneSavedFeedRows(inUse.feedRows);
  });
}

namespace {
Task<void> pruneQuietly(Future<void> pruned) {
  try {
    co_await pruned;
  } catch (const std::exception& e) {
    std::cout << "MQTT_LOGS:: Media cache clean-up failed: " << e.what() << std::endl;
  }
}
}  // namespace

// The cache keeps the files that the campaigns' items name (inUse) and those of the playlist.
void MqttViewModel::_pruneMediaCache(std::set<std::string> inUse) {
  if (playlist)
    for (const auto& p : playlist->data.playlists)
      if (p.media)
        for (const auto& m : *p.media) inUse.insert(m.mediaUrl);
  for (const auto& [id, files] : playlistLocalFiles) inUse.insert(files.begin(), files.end());
  spawn(pruneQuietly(LinuxAssetCache::media().prune(inUse)), "media cache prune");
}

// ---------------------------------------------------------------- playlist intake and run
Task<void> MqttViewModel::_intakePlaylist(std::shared_ptr<ContentMessageReading> reading, std::string revision) {
  _publishPlayerLog("Publish Playlist", "info");
  printContentModelLog(*reading);
  if (reading->refusal) std::rethrow_exception(reading->refusal);
  _storeTakenContent(*reading, revision);
  playlist = reading->playlist;
  notifyListeners();
  if (playlistIndex >= static_cast<int>(playlist->data.playlists.size())) playlistIndex = 0;
  bool anyMedia = false;
  for (const auto& p : playlist->data.playlists) anyMedia = anyMedia || (p.media && !p.media->empty());
  if (anyMedia) spawn(_startDownloadingForPlaylist(), "playlist download");
  co_return;
}

Task<void> MqttViewModel::_startDownloadingForPlaylist() {
  if (state == MqttState::downloading) {
    std::cout << "Downloads are already in progress." << std::endl;
    playlistWaiting_ = true;
    co_return;
  }
  const std::string revision = cacheRevision;
  std::shared_ptr<PlayListModel> model = playlist;
  downloadRunning_ = true;
  bool ran = false;
  try {
    ran = co_await _downloadPlaylist(model, revision);
  } catch (...) {
    downloadRunning_ = false;
    throw;
  }
  downloadRunning_ = false;
  if (ran) _afterDownloadRun();
}

// The run over the playlists' media; false when there was nothing to fetch.
Task<bool> MqttViewModel::_downloadPlaylist(std::shared_ptr<PlayListModel> model, std::string revision) {
  downloadTotal = 0;
  if (model)
    for (const auto& p : model->data.playlists) downloadTotal += p.media ? static_cast<int>(p.media->size()) : 0;
  _publishPlayerLog("Download Playlist", "info");
  std::cout << "Total media files to download: " << downloadTotal << std::endl;
  if (downloadTotal == 0) {
    setState(MqttState::noContent);
    notifyListeners();
    co_return false;
  }
  _showDownloadStarting();
  int done = 0;
  int failed = 0;
  int sinceTurn = 0;

  for (auto& p : model->data.playlists) {
    playlistLocalFiles[p.id] = {};
    if (!p.media) continue;
    for (auto& medium : *p.media) {
      // Media skipped or already in the cache are done without a wait: a playlist of a hundred
      // thousand of them gives the main loop its turn every few.
      if (++sinceTurn == kPlaylistItemsPerTurn) {
        sinceTurn = 0;
        NextTurn turn;
        co_await turn;
      }
      const std::string type = toLower(medium.mediaType);
      if (type == "web_app_instance" || type == "text/html") {
        std::cout << "Skipping download for web media type: " << type << ", url: " << urlForReport(medium.mediaUrl)
                  << std::endl;
        if (!mediaSourceAllowed(medium.mediaUrl)) {
          std::string line = "Refused local media outside the player's folders: " + formatForLog(medium.mediaUrl);
          std::cout << "MQTT_LOGS:: " << line << std::endl;
          _debugLog(line);
          medium.mediaUrl.clear();
        }
        _updateOverallProgress(++done);
        continue;
      }
      std::exception_ptr failure;
      try {
        co_await downloadFileForPlaylist(medium.mediaUrl, p.id, revision);
        medium.mediaUrl = playlistLocalFiles[p.id].back();
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        const std::string error = describe(failure);
        std::cout << "Error downloading file: " << error << std::endl;
        _debugLog("downloadFileForPlaylist FAILED playlist=" + p.id + " url=" + medium.mediaUrl + " -- " +
                  errorTypeName(failure) + ": " + error + "\n<no stack>");
        _publishPlayerLog("A file in playlist \"" + p.name + "\" could not be downloaded: " +
                              _readableFileName(medium.mediaUrl) + ". The screen tries again at the next update.",
                          "error");
        if (isRefusal(failure)) medium.mediaUrl.clear();  // never opened as a file
        ++failed;
      }
      _updateOverallProgress(++done);
    }
  }

  if (failed > 0)
    _debugLog("playlist download finished with " + std::to_string(failed) + " of " + std::to_string(downloadTotal) +
              " asset(s) unavailable -- playing the rest");
  if (failed == downloadTotal) {
    _debugLog("playlist download: every asset failed -> failure state");
    setState(MqttState::failure);
  } else {
    std::cout << "All media files for all playlists have been downloaded." << std::endl;
    setState(MqttState::playlistScreen);
  }
  notifyListeners();
  co_return true;
}

Task<void> MqttViewModel::downloadFileForPlaylist(std::string url, std::string playlistId, std::string revision) {
  if (mediaSourceKind(url) == MediaSourceKind::localFile && !allowedLocalMediaFile(url)) {
    std::string line = "Refused local media outside the player's folders: " + formatForLog(url);
    std::cout << "MQTT_LOGS:: " << line << std::endl;
    _debugLog(line);
    throw StateError(kForeignLocalMedia);
  }
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr failure;
    try {
      AssetFetchOptions options;
      options.revision = revision;
      options.onProgress = [this](long long received, long long total) { _updateCurrentFileProgress(received, total); };
      Future<std::optional<std::string>> fetched = LinuxAssetCache::media().fetch(url, options);
      std::optional<std::string> local = co_await fetched;
      if (!local) throw StateError(kDownloadRefused);
      if (auto entry = playlistLocalFiles.find(playlistId); entry != playlistLocalFiles.end())
        entry->second.push_back(*local);
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    const std::string error = describe(failure);
    std::cout << "Download attempt " << attempt << " failed: " << error << std::endl;
    if (attempt == kPlaylistAttempts) {
      std::cout << "Maximum retry attempts reached. Download failed." << std::endl;
      throw std::runtime_error("Download failed after " + std::to_string(kPlaylistAttempts) + " attempts: " + error);
    }
    std::cout << "Retrying download..." << std::endl;
    co_await sleepFor(kPlaylistRetryPause);
  }
}

void MqttViewModel::_updateOverallProgress(int done) {
  downloadIndex = done;
  fileProgress = 0;
  overallProgress = downloadTotal < 1 ? 0 : static_cast<double>(done) / downloadTotal;
  std::cout << "Overall progress: " << percentText(overallProgress) << "% (" << done << "/" << downloadTotal << ")"
            << std::endl;
  notifyListeners();
}

}  // namespace lv
