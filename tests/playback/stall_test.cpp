// A network video whose server stops sending: the gate sees the position stand still, records
// the "playback_stall" incident, pauses, seeks to the same position and plays again, and the
// video moves on once the server sends again.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "playback_fixture.hpp"
#include "services/linux_playback_gate.hpp"

namespace playbacktest {
namespace {

using lv::Millis;

// Serves one file over plain HTTP on 127.0.0.1 with byte ranges. While it holds, no byte at
// or past the hold offset leaves; answers wait there until it sends again.
class StallingServer {
 public:
  StallingServer(std::string bytes, long long holdAt) : bytes_(std::move(bytes)), holdAt_(holdAt) {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &StallingServer::handle, this, nullptr);
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server_);
    if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~StallingServer() {
    for (Answer* a : answers_) a->server = nullptr;
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/clip.mp4"; }
  void resume() {
    holding_ = false;
    for (Answer* a : answers_)
      if (a->waiting) feed(a);
  }
  bool holding() const { return holding_; }
  int requests() const { return requests_; }
  const std::vector<long long>& rangeStarts() const { return rangeStarts_; }

 private:
  struct Answer {
    StallingServer* server;
    SoupServerMessage* msg;
    long long next;
    long long end;  // exclusive
    bool waiting = false;
  };
  static constexpr long long kBlock = 16 * 1024;

  static void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer p) {
    static_cast<StallingServer*>(p)->answer(msg);
  }
  void answer(SoupServerMessage* msg) {
    ++requests_;
    const long long total = static_cast<long long>(bytes_.size());
    long long start = 0;
    SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
    SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
    if (const char* range = soup_message_headers_get_one(request, "Range")) {
      std::sscanf(range, "bytes=%lld-", &start);
      start = std::clamp(start, 0LL, total);
      soup_server_message_set_status(msg, 206, nullptr);
      soup_message_headers_set_content_range(response, start, total - 1, total);
    } else {
      soup_server_message_set_status(msg, 200, nullptr);
    }
    rangeStarts_.push_back(start);
    soup_message_headers_replace(response, "Accept-Ranges", "bytes");
    soup_message_headers_set_content_type(response, "video/mp4", nullptr);
    soup_message_headers_set_content_length(response, total - start);
    soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
    auto* a = new Answer{this, msg, start, total};
    answers_.push_back(a);
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
                       auto* a = static_cast<Answer*>(p);
                       if (a->server) a->server->feed(a);
                     }),
                     a);
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
                       auto* a = static_cast<Answer*>(p);
                       if (a->server) a->server->forget(a);
                       delete a;
                     }),
                     a);
    feed(a);
  }
  void feed(Answer* a) {
    SoupMessageBody* body = soup_server_message_get_response_body(a->msg);
    if (a->next >= a->end) {
      soup_message_body_complete(body);
      soup_server_message_unpause(a->msg);
      return;
    }
    long long limit = a->end;
    if (holding_) limit = std::min(limit, std::max(holdAt_, a->next + 0));
    if (a->next >= limit) {
      a->waiting = true;  // sends again on resume()
      return;
    }
    a->waiting = false;
    const long long n = std::min(kBlock, limit - a->next);
    soup_message_body_append(body, SOUP_MEMORY_COPY, bytes_.data() + a->next, static_cast<size_t>(n));
    a->next += n;
    soup_server_message_unpause(a->msg);
  }
  void forget(Answer* a) { answers_.erase(std::remove(answers_.begin(), answers_.end(), a), answers_.end()); }

  std::string bytes_;
  long long holdAt_;
  bool holding_ = true;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  int requests_ = 0;
  std::vector<long long> rangeStarts_;
  std::vector<Answer*> answers_;
};

std::string fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class StallTest : public PlaybackTest {};

TEST_F(StallTest, AFrozenStreamIsReportedNudgedAndPlaysOnOnceDataComes) {
  if (patternClip().empty()) GTEST_SKIP() << "ffmpeg cannot make the test clip";
  const std::string bytes = fileBytes(patternClip());
  ASSERT_GT(bytes.size(), 100'000u);
  StallingServer server(bytes, static_cast<long long>(bytes.size() * 35 / 100));
  auto video = playingVideo(server.url(), false);
  ASSERT_TRUE(video->value().initialized);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return video->value().position > Millis(500); }, 20000));

  // The data runs out: the position stands still while the video still means to play.
  Millis last = video->value().position;
  int stillFor = 0;
  ASSERT_TRUE(lvtest::runLoopUntil(
      [&] {
        lvtest::pumpLoop(100);
        const Millis now = video->value().position;
        stillFor = now == last ? stillFor + 100 : 0;
        last = now;
        return stillFor >= 1500;
      },
      30000));
  const Millis frozen = video->value().position;
  ASSERT_TRUE(video->value().playing);
  ASSERT_EQ(stallIncidents(), 0);
  const int requestsBefore = server.requests();

  // 45 s of virtual time count while it decodes, 180 s while the player waits for data.
  const Millis limit = video->value().buffering ? Millis(180'000) : Millis(45'000);
  advance(limit - Millis(5000), Millis(5000));
  EXPECT_EQ(stallIncidents(), 0);
  advance(Millis(15'000), Millis(5000));
  ASSERT_TRUE(lvtest::runLoopUntil([] { return stallIncidents() > 0; }, lvtest::kEventBoundMs));
  EXPECT_EQ(stallIncidents(), 1);
  // The nudge seeks to the same position: the player asks the server again from there.
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return server.requests() > requestsBefore; }, lvtest::kEventBoundMs));
  EXPECT_GT(server.rangeStarts().back(), 0);
  EXPECT_TRUE(video->value().playing);
  EXPECT_TRUE(lv::LinuxPlaybackGate::instance().isRegistered(video.get()));

  server.resume();
  EXPECT_TRUE(lvtest::runLoopUntil([&] { return video->value().position > frozen + Millis(1000); }, 30000))
      << "position " << video->value().position.count() << " ms, frozen at " << frozen.count() << " ms";
  EXPECT_TRUE(video->value().playing);
  EXPECT_FALSE(video->value().hasError());
}

}  // namespace
}  // namespace playbacktest
