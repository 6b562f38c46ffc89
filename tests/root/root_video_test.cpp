// The video of a campaign zone as the shipped root plays it: one decoding pipeline per video
// item, over the downloaded copy, from the content message through the zone's rounds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "platform/gst_video_player.hpp"
#include "platform/video_frame_view.hpp"
#include "root/root_fixture.hpp"
#include "support/gui_fixtures.hpp"
#include "support/offscreen_shots.hpp"
#include "support/test_clips.hpp"

namespace {

using lv::Millis;
using lv::MqttState;
using nlohmann::json;

// The real GStreamer backend, noting every controller (each one a playbin) it is asked for.
class CountingBackend : public lv::VideoBackend {
 public:
  std::shared_ptr<lv::VideoController> createNetwork(const std::string& url) override {
    return noted(real_.createNetwork(url));
  }
  std::shared_ptr<lv::VideoController> createFile(const std::string& path) override {
    return noted(real_.createFile(path));
  }
  std::vector<std::string> sources;
  std::vector<std::weak_ptr<lv::VideoController>> made;

 private:
  std::shared_ptr<lv::VideoController> noted(std::shared_ptr<lv::VideoController> c) {
    sources.push_back(c->source());
    made.push_back(c);
    return c;
  }
  lv::GstVideoBackend real_;
};

std::string stillPngBytes() { return lvtest::solidPngBytes({0x33, 0x66, 0xcc}, 64, 36); }

json fullScreenZone(json item) {
  return {{"id", 1}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"mediaItems", json::array({item})}};
}

class RootVideo : public lvtest::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    if (IsSkipped()) return;
    lv::VideoBackend::setInstance(&backend);
  }
  void TearDown() override {
    RootTest::TearDown();
    lv::VideoBackend::setInstance(nullptr);
  }
  CountingBackend backend;
};

TEST_F(RootVideo, AVideoItemOpensOnePipelineOverItsDownloadedCopyAndKeepsItAcrossRounds) {
  const std::string& clip = lvtest::clip("root-pattern.mp4", "testsrc=size=320x240:rate=25", 3, 600);
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  std::optional<std::string> bytes = lv::readFileText(clip);
  ASSERT_TRUE(bytes.has_value());
  startRoot("ROOTVD1");
  cms().media().addFile("pattern.mp4", *bytes);
  cms().media().addFile("still.png", stillPngBytes());
  // A campaign on screen when the video's message comes, as on a player in service.
  json still = {{"id", "s1"}, {"mediaType", "image"}, {"mediaUrl", cms().mediaUrl("still.png")}};
  command(campaignMessage("still", json::array({fullScreenZone(still)})));
  ASSERT_TRUE(ackFor("still").has_value());
  ASSERT_TRUE(settle([&] { return player().state == MqttState::campaignScreen; }));
  letNetworkRun(200);

  // The item's turn (4 s) outlasts the clip (3 s), and the zone starts it again after its turn.
  json video = {{"id", "v1"},
                {"mediaType", "video"},
                {"mediaUrl", cms().mediaUrl("pattern.mp4")},
                {"settings", {{"duration", 4}, {"loop", true}, {"volume", 0}}}};
  command(campaignMessage("video", json::array({fullScreenZone(video)})));
  auto ack = ackFor("video");
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->value("status", ""), "ok") << ack->dump();
  ASSERT_TRUE(settle([&] { return player().state == MqttState::campaignScreen; }));
  ASSERT_TRUE(settle([&] {
    auto c = backend.made.empty() ? nullptr : backend.made.back().lock();
    return c && c->value().playing;
  })) << "the video never played";

  // Neither the campaign screen shown for the instant between the message and its download
  // run, nor the shell rebuilt for it, opened the remote address.
  ASSERT_EQ(backend.sources.size(), 1u) << "first: " << backend.sources.front();
  EXPECT_EQ(backend.sources[0].rfind("http", 0), std::string::npos) << backend.sources[0];
  EXPECT_EQ(cms().log().count("/media/pattern.mp4"), 1u);  // the download only

  // The item's rounds, the clip's loops and the campaign view's periodic rebuilds keep it.
  // (Time moves in whole steps here: a playing video always has work ready for the loop.)
  for (int second = 0; second < 10; ++second) {
    time->advance(Millis(1000));
    letNetworkRun(100);
  }
  EXPECT_EQ(backend.sources.size(), 1u);
  auto playing = backend.made[0].lock();
  ASSERT_TRUE(playing);
  EXPECT_TRUE(playing->value().playing);
  EXPECT_FALSE(playing->value().hasError());
}

// Built as the shipped program builds it, with every screen layer over the campaign (triggers,
// settings, plugins), a full-screen video's frames go straight into the window in their colours:
// nothing of those layers lies over the video while they have nothing to show.
TEST_F(RootVideo, AFullScreenVideoUnderTheIdleLayersPaintsItsFramesStraightIntoTheWindow) {
  const std::string& clip =
      lvtest::clip("root-red-green.mp4",
                   "color=c=red:s=320x240:r=30,geq=r='255*lt(mod(N\\,16)\\,8)':g='255*gte(mod(N\\,16)\\,8)':b=0", 2,
                   400);
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  std::optional<std::string> bytes = lv::readFileText(clip);
  ASSERT_TRUE(bytes.has_value());
  startShippedRoot("ROOTVD2");
  cms().media().addFile("red-green.mp4", *bytes);
  json video = {{"id", "v1"},
                {"mediaType", "video"},
                {"mediaUrl", cms().mediaUrl("red-green.mp4")},
                {"settings", {{"duration", 600}, {"loop", true}, {"volume", 0}, {"transition", "none"}}}};
  command(campaignMessage("video", json::array({fullScreenZone(video)})));
  ASSERT_TRUE(ackFor("video").has_value());
  std::shared_ptr<lv::VideoController> playing;
  ASSERT_TRUE(settle([&] {
    playing = backend.made.empty() ? nullptr : backend.made.back().lock();
    return playing && playing->value().playing;
  })) << "the video never played";
  GtkWidget* frames = playing->frameView();
  const std::uint64_t before = lv::videoFrameCounts(frames).straight;
  bool red = false, green = false;
  EXPECT_TRUE(lvtest::runLoopUntil([&] {
    lvtest::pumpLoop(15);
    const uint32_t rgb = lvtest::windowPixel(window_, 960, 540);
    const int r = rgb >> 16, g = (rgb >> 8) & 255, b = rgb & 255;
    red = red || (r > 200 && g < 60 && b < 60);
    green = green || (g > 200 && r < 60 && b < 60);
    return red && green && lv::videoFrameCounts(frames).straight >= before + 20;
  })) << "red seen " << red << ", green seen " << green << ", frames painted straight "
      << lv::videoFrameCounts(frames).straight - before << " of " << lv::videoFrameCounts(frames).painted;
}

}  // namespace
