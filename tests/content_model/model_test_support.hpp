// Helpers of the content-model tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"

namespace cmtest {

inline lv::ordered_json J(const std::string& text) { return lv::ordered_json::parse(text); }

inline lv::MediaItemPtr itemFrom(const std::string& text) { return lv::MediaItem::fromJson(J(text)); }

// Wraps campaign objects into a whole "publish_campaign" message.
inline std::string messageWith(const std::string& campaigns, const std::string& extraData = "") {
  return R"({"action":"publish_campaign","sender":"cms","data":{"success":true,"message":"ok",)" +
         (extraData.empty() ? "" : extraData + ",") + R"("playerCampaigns":[)" + campaigns + "]}}";
}

// Parses and normalises a message the way the content intake does.
inline lv::CampaignResponsePtr normalized(const std::string& text) {
  return lv::normalizeCampaignResponse(lv::campaignModelFromJson(text), J(text));
}

// Every test starts with an empty composition registry.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override { lv::setGlobalCompositionCampaigns({}); }
  void TearDown() override { lv::setGlobalCompositionCampaigns({}); }
};

}  // namespace cmtest
