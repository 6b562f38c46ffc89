// Advertising slots of the campaign model: recognising advertising items and filling their
// settings from the several places where the CMS puts the advertising fields.
#pragma once

#include "models/ad_proof_of_play_model.hpp"
#include "models/compaign_model.hpp"

namespace lv {

// The id ends "_creative" (any case): the playable creative derived from a slot.
bool isAdPlaybackCreativeId(const OptText& id);
// Not a playback creative, and the id contains "adslot" or "ad_slot" (any case).
bool idLooksLikeAdSlot(const OptText& id);
// Settings with a non-empty ad campaign id, ad zone id, slot timeline id or ad campaign item id.
bool hasAdProofMetadata(const Settings* settings);

// Derived properties of a campaign media item that concern advertising.
struct MediaItemAdExtensions {
  static bool isAdPlaybackCreative(const MediaItem& item);
  static bool isAd(const MediaItem& item);
  // The creative's remote address: the settings' creative_url when it is remote, else the
  // media URL when that is remote, else the creative_url, else the media URL, else "".
  static std::string adRemoteCreativeUrl(const MediaItem& item);
  // Not none, not empty, and "http://" or "https://" in any case.
  static bool _isRemoteUrl(const OptText& url);
};

bool mediaItemIsAdSlot(const MediaItem& item);

}  // namespace lv
