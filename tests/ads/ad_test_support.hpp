// Helpers of the advertising tests: advertising items built field by field.
#pragma once

#include <memory>
#include <string>

#include "models/compaign_ads.hpp"

namespace adtest {

struct AdItemFields {
  lv::OptText mediaType = std::string("ad_slot");
  lv::OptText mediaUrl;
  lv::OptText id = std::string("slot-1");
  lv::OptText creativeUrl;
  lv::OptText creativeName;
  lv::OptText creativeMediaType;
  lv::OptText kind;
  lv::OptText startDate, endDate, startTime, endTime;
  bool skipPlayback = false;
  bool withSettings = true;
};

inline lv::MediaItemPtr adItem(const AdItemFields& fields) {
  auto item = std::make_shared<lv::MediaItem>();
  item->mediaType = fields.mediaType;
  item->mediaUrl = fields.mediaUrl;
  item->id = fields.id;
  item->schedule = lv::Schedule::alwaysPlay();
  if (fields.withSettings) {
    auto s = std::make_shared<lv::Settings>();
    s->creative_url = fields.creativeUrl;
    s->creative_name = fields.creativeName;
    s->creative_media_type = fields.creativeMediaType;
    s->kind = fields.kind;
    s->start_date = fields.startDate;
    s->end_date = fields.endDate;
    s->start_time = fields.startTime;
    s->end_time = fields.endTime;
    s->skip_playback = fields.skipPlayback;
    s->loop = false;
    item->settings = s;
  }
  return item;
}

}  // namespace adtest
