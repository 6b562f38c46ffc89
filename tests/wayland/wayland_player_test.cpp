// The player in a real Wayland session: a headless compositor, the built player program with
// GDK's Wayland backend, the local CMS and broker. The kiosk window, the pairing code, a
// campaign on screen, proof screenshots taken with grim and the rotation given at start.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "support/cms_fixture.hpp"
#include "support/display_shots.hpp"
#include "support/temp_home.hpp"
#include "support/wayland_session.hpp"
#include "utils/constants.hpp"

namespace {

using lvtest::binaryDir;
using lvtest::differingPixels;
using lvtest::meanColour;
using lvtest::runCapture;
using nlohmann::json;

std::string fileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The image zone turns between a blue, a red and a green gradient every few seconds: any of
// them is a strong colour, where black, grey or white is none.
bool showsAnImage(const std::array<double, 3>& c) {
  return *std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end()) > 40;
}

// The compositor's node of the first window that a process shows, or null.
json windowOf(const json& node, int pid) {
  if (node.value("pid", 0) == pid && node.contains("app_id")) return node;
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!node.contains(children)) continue;
    for (const auto& child : node[children]) {
      json found = windowOf(child, pid);
      if (!found.is_null()) return found;
    }
  }
  return nullptr;
}

// The player program as a Wayland client of the session: X is out of its reach, so every
// window and capture has to go through the compositor.
class WaylandPlayer {
 public:
  WaylandPlayer(const lvtest::WaylandSession& session, const std::string& home,
                const std::vector<std::pair<std::string, std::string>>& extraEnv)
      : log_(home + "/player.log") {
    GSubprocessLauncher* l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_setenv(l, "HOME", home.c_str(), TRUE);
    g_subprocess_launcher_setenv(l, "GDK_BACKEND", "wayland", TRUE);
    g_subprocess_launcher_setenv(l, "NO_AT_BRIDGE", "1", TRUE);
    g_subprocess_launcher_setenv(l, "WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    g_subprocess_launcher_unsetenv(l, "DISPLAY");
    for (const auto& [name, value] : session.clientEnvironment())
      g_subprocess_launcher_setenv(l, name.c_str(), value.c_str(), TRUE);
    // An empty value leaves the variable out.
    for (const auto& [name, value] : extraEnv)
      value.empty() ? g_subprocess_launcher_unsetenv(l, name.c_str())
                    : g_subprocess_launcher_setenv(l, name.c_str(), value.c_str(), TRUE);
    g_subprocess_launcher_set_stdout_file_path(l, log_.c_str());
    g_subprocess_launcher_set_stderr_file_path(l, (log_ + ".err").c_str());
    std::string exe = binaryDir() + "/lumenvia-player";
    const char* argv[] = {exe.c_str(), nullptr};
    proc_ = g_subprocess_launcher_spawnv(l, argv, nullptr);
    g_object_unref(l);
  }
  ~WaylandPlayer() {
    if (!proc_) return;
    g_subprocess_force_exit(proc_);
    g_subprocess_wait(proc_, nullptr, nullptr);
    g_object_unref(proc_);
  }
  bool started() const { return proc_ != nullptr; }
  int pid() const { return proc_ ? std::atoi(g_subprocess_get_identifier(proc_)) : 0; }
  std::string output() const { return fileText(log_) + fileText(log_ + ".err"); }

 private:
  std::string log_;
  GSubprocess* proc_ = nullptr;
};

class WaylandPlayerTest : public lvtest::CmsFixture {
 protected:
  void SetUp() override {
    lvtest::CmsFixture::SetUp();
    session_ = std::make_unique<lvtest::WaylandSession>(1920, 1080);
    if (!session_->started()) GTEST_SKIP() << "no Wayland compositor: " << session_->failure();
    shots_ = home_.path("shots");
    lv::makeDirs(shots_);
  }
  void TearDown() override {
    session_.reset();
    lvtest::CmsFixture::TearDown();
  }

  std::string shot(const std::string& name) {
    std::string file = shots_ + "/" + name + ".png";
    EXPECT_TRUE(session_->screenshot(file)) << "grim could not capture the output";
    return file;
  }
  // The player's window as the compositor sees it, once it is on screen.
  json waitForWindow(int pid, int ms = 30000) {
    json window;
    env().waitUntil([&] {
      json tree = json::parse(session_->ask("get_tree"), nullptr, false);
      window = tree.is_discarded() ? json() : windowOf(tree, pid);
      return !window.is_null() && window.value("visible", false);
    }, ms);
    return window;
  }
  std::string waitForQr(const std::string& text, int ms = 30000) {
    std::string qr;
    env().waitUntil([&] {
      lvtest::pumpLoop(250);  // the simulator answers the pairing check on this loop
      qr = runCapture("zbarimg -q '" + shot("pairing") + "' 2>/dev/null");
      return qr.find(text) != std::string::npos;
    }, ms);
    return qr;
  }

  lvtest::TempHome home_;
  std::unique_ptr<lvtest::WaylandSession> session_;
  std::string shots_;
};

// Rotation on the headless output cannot be carried out, so wlr-randr turning an output is
// recorded and answered as done; every other call goes to the real program.
void addRecordingWlrRandr(lvtest::FakePrograms& fakes) {
  fakes.add("wlr-randr", "if [ \"$1\" = \"--output\" ]; then exit 0; fi\nexec /usr/bin/wlr-randr \"$@\"");
}

TEST_F(WaylandPlayerTest, KioskWindowCoversTheOutputShowsThePairingCodeAndTurnsToTheStartRotation) {
  cms().pairing().setAutoPairAfter(std::nullopt);
  cms().pairing().setNextPlayerCode("WL27QR");
  lvtest::FakePrograms fakes;
  addRecordingWlrRandr(fakes);
  WaylandPlayer player(*session_, home_.dir(), {{"LUMENVIA_WAYLAND_KIOSK", "1"}, {"LUMENVIA_ROTATE", "90"}});
  ASSERT_TRUE(player.started());

  json window = waitForWindow(player.pid());
  ASSERT_FALSE(window.is_null()) << "no player window in the compositor\n" << player.output();
  EXPECT_EQ(window.value("app_id", ""), lv::kApplicationId);
  EXPECT_EQ(window.value("name", ""), "Lumenvia Player");
  EXPECT_EQ(window.value("fullscreen_mode", 0), 1) << window.dump();
  EXPECT_EQ(window["rect"].value("width", 0), 1920) << window.dump();
  EXPECT_EQ(window["rect"].value("height", 0), 1080) << window.dump();
  EXPECT_EQ(window["rect"].value("x", -1), 0);
  EXPECT_EQ(window["rect"].value("y", -1), 0);

  // The registration code and its QR code, read back from the compositor's own picture.
  ASSERT_TRUE(waitForRequests("player/connection/", 1, 30000));
  std::string qr = waitForQr("WL27QR");
  EXPECT_NE(qr.find("WL27QR"), std::string::npos) << "QR read: " << qr;
  // The pairing screen is laid out over the whole output, not over the 1280 x 720 default.
  int w = 0, h = 0, x = 0, y = 0;
  std::string box = runCapture("convert '" + shots_ + "/pairing.png' -format '%@' info:");
  ASSERT_EQ(std::sscanf(box.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y), 4) << box;
  EXPECT_GT(x + w, 1280) << "content box " << box;
  EXPECT_GT(y + h, 720) << "content box " << box;

  // LUMENVIA_ROTATE=90 is the transform "270" of the compositor's first output.
  std::vector<std::string> turn{"--output", "HEADLESS-1", "--transform", "270"};
  env().waitUntil([&] {
    for (const auto& call : fakes.calls("wlr-randr"))
      if (call == turn) return true;
    return false;
  }, 20000);
  auto calls = fakes.calls("wlr-randr");
  EXPECT_NE(std::find(calls.begin(), calls.end(), std::vector<std::string>{"--help"}), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), turn), calls.end()) << player.output();
}

TEST_F(WaylandPlayerTest, WithoutTheKioskSwitchTheWindowKeepsItsHeaderBarAndSize) {
  cms().pairing().setAutoPairAfter(std::nullopt);
  WaylandPlayer player(*session_, home_.dir(), {});
  ASSERT_TRUE(player.started());
  json window = waitForWindow(player.pid());
  ASSERT_FALSE(window.is_null()) << "no player window in the compositor\n" << player.output();
  EXPECT_EQ(window.value("fullscreen_mode", -1), 0) << window.dump();
  // 1280 x 720 of view, with the header bar the player draws on top of it.
  EXPECT_EQ(window["geometry"].value("width", 0), 1280) << window.dump();
  EXPECT_GT(window["geometry"].value("height", 0), 720) << window.dump();
}

// A decoded image's size, or 0x0 when the bytes are no image.
std::pair<int, int> imageSize(const std::string& bytes, std::string* format = nullptr) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  std::pair<int, int> size{0, 0};
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) size = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
  if (format) {
    GdkPixbufFormat* f = gdk_pixbuf_loader_get_format(loader);
    gchar* name = f ? gdk_pixbuf_format_get_name(f) : nullptr;
    *format = name ? name : "";
    g_free(name);
  }
  g_object_unref(loader);
  return size;
}

TEST_F(WaylandPlayerTest, PairedPlayerShowsItsCampaignAndUploadsAProofScreenshotTakenWithGrim) {
  cms().pairing().setAutoPairAfter(std::nullopt);
  cms().pairing().setNextPlayerCode("WL27PS");
  stack().makeSampleContent();
  lvtest::FakePrograms fakes;
  addRecordingWlrRandr(fakes);
  WaylandPlayer player(*session_, home_.dir(), {{"LUMENVIA_WAYLAND_KIOSK", "1"}});
  ASSERT_TRUE(player.started());
  ASSERT_TRUE(waitForRequests("player/connection/", 1, 30000));
  cms().pairing().pair("WL27PS");
  ASSERT_TRUE(waitForPlayerStatus("WL27PS", "online", 40000).has_value()) << player.output();

  // The device reports a Wayland session: brightness cannot be set there, rotation can
  // (wlr-randr answers), and without the input script there is no remote input.
  std::optional<json> capabilities;
  env().waitUntil([&] {
    for (const auto& m : mqtt().on("WL27PS")) {
      json record = m.json();
      if (record.is_object() && record.contains("capabilities") && record["capabilities"].is_object() &&
          record["capabilities"].value("display_session", "") == "wayland")
        capabilities = record["capabilities"];
    }
    return capabilities.has_value();
  }, 60000);
  ASSERT_TRUE(capabilities.has_value()) << "no capabilities naming the Wayland session";
  EXPECT_EQ((*capabilities)["settings"].value("brightness", ""), "unsupported");
  EXPECT_EQ((*capabilities)["settings"].value("screen_rotation", ""), "supported");
  EXPECT_EQ(capabilities->value("remote_input", true), false);

  // The sample campaign: the image zone shows its blue picture and the video zone moves.
  size_t from = mqtt().mark();
  mqtt().publishCampaign("WL27PS", stack().loadCampaign(stack().mediaDir() + "/campaign.json"));
  auto ack = waitForAction("WL27PS", "content_synced", 60000, from);
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->json().value("status", ""), "ok") << ack->payload;
  // Each image fades in: wait for a picture taken outside a fade.
  std::string a;
  bool imageShown = env().waitUntil([&] {
    a = shot("campaign-a");
    return showsAnImage(meanColour(a, 1280 + 80, 40, 480, 280));
  }, 30000);
  EXPECT_TRUE(imageShown) << "image zone shows no image";
  // The video zone moves on, however slowly a busy machine plays it.
  long changed = 0;
  EXPECT_TRUE(env().waitUntil([&] {
    changed = differingPixels(a, shot("campaign-b"), 0, 0, 1280, 720);
    return changed > 1000;
  }, lvtest::kEventBoundMs)) << "video zone did not change; pixels that differ: " << changed;

  // A proof screenshot on command: grim has no JPEG here, so the player captures PNG, shrinks
  // it to a JPEG of 1280 pixels and uploads it with the request's id.
  mqtt().publishCommand("WL27PS", json{{"action", "capture_proof_screenshot"}, {"data", {{"request_id", "wl-1"}}}});
  ASSERT_TRUE(env().waitUntil([&] { return !cms().pop().screenshots().empty(); }, 60000)) << player.output();
  const lvsim::ScreenshotUpload& upload = cms().pop().screenshots().front();
  EXPECT_EQ(upload.status, 201) << upload.refusal;
  EXPECT_EQ(upload.fields.at("reason"), "requested");
  EXPECT_EQ(upload.fields.count("request_id") ? upload.fields.at("request_id") : "", "wl-1");
  std::string format;
  EXPECT_EQ(imageSize(upload.image, &format), std::make_pair(1280, 720));
  EXPECT_EQ(format, "jpeg");
  const std::string uploaded = shots_ + "/proof.jpg";
  std::ofstream(uploaded, std::ios::binary) << upload.image;
  // The video zone (the image zone may be between two pictures at that moment).
  auto video = meanColour(uploaded, 0, 0, 1280 * 2 / 3, 720 * 2 / 3);
  EXPECT_GT(video[0] + video[1] + video[2], 60) << "the proof screenshot does not show the campaign";
  EXPECT_NE(player.output().find("MQTT_LOGS:: grim has no JPEG support; capturing PNG instead"), std::string::npos);
}

// A web page in a zone draws on the compositor's output with the environment the player
// ships with: the shell turns GDK's GL off, and nothing turns the engine's compositing off.
TEST_F(WaylandPlayerTest, AWebPageDrawsOnTheOutputWithTheShellsDefaults) {
  cms().pairing().setAutoPairAfter(std::nullopt);
  cms().pairing().setNextPlayerCode("WL27WP");
  stack().makeSampleContent();
  ASSERT_TRUE(lv::writeFileAtomic(stack().mediaDir() + "/magenta.html",
                                  "<html><body style=\"margin:0;background:#ff00ff\"></body></html>"));
  lvtest::FakePrograms fakes;
  addRecordingWlrRandr(fakes);
  WaylandPlayer player(*session_, home_.dir(), {{"LUMENVIA_WAYLAND_KIOSK", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", ""}});
  ASSERT_TRUE(player.started());
  ASSERT_TRUE(waitForRequests("player/connection/", 1, 30000));
  cms().pairing().pair("WL27WP");
  ASSERT_TRUE(waitForPlayerStatus("WL27WP", "online", 40000).has_value()) << player.output();

  json message = stack().loadCampaign(stack().mediaDir() + "/campaign.json");
  json& campaign = message["data"]["playerCampaigns"][0];
  json zone = campaign["zones"][0];
  zone["x"] = 0;
  zone["y"] = 0;
  zone["width"] = 1920;
  zone["height"] = 1080;
  zone["mediaItems"] = json::array({{{"id", "page"},
                                     {"item_id", "page"},
                                     {"mediaType", "text/html"},
                                     {"mediaUrl", cms().mediaUrl("magenta.html")},
                                     {"settings", {{"duration", 30}}},
                                     {"schedule", {{"always_play", true}}}}});
  campaign["zones"] = json::array({zone});
  size_t from = mqtt().mark();
  mqtt().publishCampaign("WL27WP", message);
  auto ack = waitForAction("WL27WP", "content_synced", 60000, from);
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->json().value("status", ""), "ok") << ack->payload;
  std::array<double, 3> middle{};
  EXPECT_TRUE(env().waitUntil([&] {
    middle = meanColour(shot("page"), 760, 340, 400, 400);
    return middle[0] > 230 && middle[1] < 25 && middle[2] > 230;
  }, lvtest::kEventBoundMs)) << "the page is not on the output: mean colour " << middle[0] << "," << middle[1] << ","
                             << middle[2] << "\n" << player.output();
}

}  // namespace
