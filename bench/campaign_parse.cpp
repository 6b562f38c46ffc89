// Campaign message parse + normalise against nlohmann's plain parse of the same text.
// A message of 50 campaigns x 10 zones x 50 items (about 5 MB): ordinary media, advertising
// slots and composition items that refer to composition layouts of the message.
// Prints a table of median times and peak heap use; target: parse + normalise at most 1.3x the
// plain parse.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"

#include "target_row.hpp"

namespace {

size_t liveBytes = 0;
size_t peakBytes = 0;

void* track(void* p) {
  if (!p) throw std::bad_alloc();
  liveBytes += malloc_usable_size(p);
  peakBytes = std::max(peakBytes, liveBytes);
  return p;
}
void untrack(void* p) {
  if (p) liveBytes -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return track(std::malloc(n)); }
void* operator new[](size_t n) { return track(std::malloc(n)); }
void operator delete(void* p) noexcept { untrack(p); }
void operator delete[](void* p) noexcept { untrack(p); }
void operator delete(void* p, size_t) noexcept { untrack(p); }
void operator delete[](void* p, size_t) noexcept { untrack(p); }

namespace {

std::string item(int c, int z, int i) {
  const std::string id = std::to_string(c) + "-" + std::to_string(z) + "-" + std::to_string(i);
  switch (i % 10) {
    case 0:
      return R"({"id":"adslot-)" + id + R"(","mediaType":"ad_slot","mediaUrl":"https://ads.example/c/)" + id +
             R"(.mp4","settings":{"duration":15,"slot_timeline_id":"tl-)" + id +
             R"("},"ad_slot":{"ad_campaign_id":"ac-1","creative_name":"Spot )" + id +
             R"(","start_date":"2026-01-01","end_date":"2026-12-31","schedule":{"rules":[{"max_plays_per_hour":4}]}}})";
    case 5:
      return R"({"id":"comp-)" + id + R"(","mediaType":"composition","composition_id":"composition_layout-)" +
             std::to_string(i % 4) + R"(","settings":{"duration":30}})";
    default:
      return R"({"id":")" + id + R"(","item_id":"content-)" + id + R"(","mediaType":")" + (i % 2 ? "video" : "image") +
             R"(","mediaUrl":"https://cdn.example/media/)" + id + (i % 2 ? ".mp4" : ".jpg") +
             R"(","settings":{"duration":"20","volume":80,"transition":"fade","loop":false,"kind":"file"},)" +
             R"("schedule":{"always_play":true}})";
  }
}

std::string layout(int n) {
  std::string objects;
  for (int k = 0; k < 6; ++k) {
    objects += (k ? "," : "") + std::string(R"({"type":")") + (k % 3 == 0 ? "text" : k % 3 == 1 ? "shape" : "image") +
               R"(","x":)" + std::to_string(k * 100) + R"(,"y":0,"width":100,"height":100,"properties":{"text":"T",)" +
               R"("shapeType":"circle","fill":"#abc","download_url":"https://cdn.example/l.jpg"}})";
  }
  return R"({"campaign_id":"composition_layout-)" + std::to_string(n) + R"(","campaign_name":"Layout )" +
         std::to_string(n) + R"(","playback_type":"composition","zones":[{"id":1,"mediaItems":[{"mediaType":"composition",)" +
         R"("id":"canvas-)" + std::to_string(n) + R"(","composition":{"id":"canvas-)" + std::to_string(n) +
         R"(","objects":[)" + objects + "]}}]}]}";
}

std::string buildMessage() {
  std::string campaigns;
  for (int c = 0; c < 50; ++c) {
    std::string zones;
    for (int z = 0; z < 10; ++z) {
      std::string items;
      for (int i = 0; i < 50; ++i) items += (i ? "," : "") + item(c, z, i);
      zones += (z ? "," : "") + std::string(R"({"id":)") + std::to_string(z + 1) + R"(,"x":0,"y":0,"width":192,)" +
               R"("height":108,"mediaItems":[)" + items + "]}";
    }
    campaigns += (c ? "," : "") + std::string(R"({"campaign_id":"c)") + std::to_string(c) +
                 R"(","campaign_name":"Campaign )" + std::to_string(c) +
                 R"(","playback_type":"campaign","resolution":{"width":1920,"height":1080},)" +
                 R"("campaign_schedule":{"always_play":true},"campaign_settings":{"duration":30},"zones":[)" + zones +
                 R"(],"player_tags":["a"],"play_mode":"loop"})";
  }
  std::string compositions;
  for (int n = 0; n < 4; ++n) compositions += (n ? "," : "") + layout(n);
  return R"({"action":"publish_campaign","sender":"cms","sync_id":"s","data":{"success":true,"message":"ok",)"
         R"("playerCampaigns":[)" +
         campaigns + R"(],"compositions":[)" + compositions + "]}}";
}

struct Measure {
  double medianMs;
  double peakMb;
};

Measure measure(const std::function<void()>& run, int rounds) {
  std::vector<double> times;
  size_t peak = 0;
  for (int r = 0; r < rounds; ++r) {
    size_t base = liveBytes;
    peakBytes = liveBytes;
    auto start = std::chrono::steady_clock::now();
    run();
    auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    peak = std::max(peak, peakBytes - base);
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], static_cast<double>(peak) / (1024.0 * 1024.0)};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const std::string text = buildMessage();
  // The model's console lines (hydration, appended compositions) are not part of the table.
  std::cout.rdbuf(nullptr);

  const lv::ordered_json decoded = lv::ordered_json::parse(text);
  size_t campaigns = 0;
  Measure plain = measure([&] { volatile bool ok = !nlohmann::json::parse(text).is_discarded(); (void)ok; }, rounds);
  Measure ordered = measure([&] { volatile bool ok = !lv::ordered_json::parse(text).is_discarded(); (void)ok; }, rounds);
  Measure model = measure([&] { lv::campaignModelFromJson(text); }, rounds);
  lv::CampaignResponsePtr parsed = lv::campaignModelFromJson(text);
  Measure normalise = measure([&] { lv::normalizeCampaignResponse(parsed, decoded); }, rounds);
  Measure both = measure(
      [&] {
        auto result = lv::normalizeCampaignResponse(lv::campaignModelFromJson(text), decoded);
        campaigns = result->data->playerCampaigns->size();
      },
      rounds);

  std::FILE* out = stdout;
  std::fprintf(out, "campaign message: %.2f MB, 50 campaigns x 10 zones x 50 items, %zu campaigns after normalising\n",
               static_cast<double>(text.size()) / (1024.0 * 1024.0), campaigns);
  std::fprintf(out, "%-44s %12s %10s %14s\n", "step (median of rounds)", "time ms", "x plain", "peak heap MB");
  auto row = [&](const char* name, const Measure& m) {
    std::fprintf(out, "%-44s %12.1f %10.2f %14.1f\n", name, m.medianMs, m.medianMs / plain.medianMs, m.peakMb);
  };
  row("nlohmann::json::parse (plain)", plain);
  row("ordered_json::parse", ordered);
  row("campaignModelFromJson", model);
  row("normalizeCampaignResponse", normalise);
  row("parse + normalise", both);
  lvbench::printTargetRow(out, "campaign message: parse + normalise / plain parse",
                          lvbench::valueText(both.medianMs / plain.medianMs, "x", 2), "<= 1.3x",
                          both.medianMs <= 1.3 * plain.medianMs);
  return 0;
}
