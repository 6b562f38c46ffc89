// The kiosk layer in a real window on a private X server, over red signage, with its own
// kiosk runtime on virtual time against the CMS simulator: kiosk pages and runtime documents
// are served over https under the simulator's test authority (LUMENVIA_CA_FILE), read-aloud
// goes to a recording fake espeak-ng.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "services/linux_kiosk_campaign.hpp"
#include "services/linux_kiosk_speech.hpp"
#include "support/cms_fixture.hpp"
#include "support/offscreen_shots.hpp"
#include "support/temp_home.hpp"
#include "widgets/linux_kiosk_surface.hpp"

namespace kioskgui {

using lv::json;

class KioskScreenTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 960;
  static constexpr int kHeight = 540;

  void SetUp() override;
  void TearDown() override;

  // The kiosk layer over red signage in a window of kWidth x kHeight.
  lv::LinuxKioskSurface* show(lv::MqttState state);
  // A kiosk page served by the simulator at https://localhost:PORT/media/<name> (the runtime
  // documents come from 127.0.0.1, another host, so the page address is kept). The page is
  // painted in colour, reports "lqk:ready" when loaded and has the back and end-session hooks.
  std::string page(const std::string& name, const std::string& colour = "#00ff00", const std::string& extra = "");
  json campaign(const std::string& id, const std::string& version, const std::string& playerUrl);
  static std::string schedule(std::vector<json> campaigns, json extra = json::object());
  void deliver(const std::string& text);
  // Moves virtual time on in 1-second steps, letting the page and the network work between.
  void advance(int seconds);
  bool waitForState(lv::KioskPageState state, int ms = lvtest::kEventBoundMs);
  // Waits in real time until the version's document is downloaded and saved.
  bool waitForDownload(const std::string& versionId);
  // The colour on screen in the middle of the window (after letting a few frames draw).
  lvtest::Rgb centre();
  // Until the centre shows the colour: the frame after a change comes late on a busy machine.
  bool centreTurns(const lvtest::Rgb& colour, int tolerance = 10);
  lvtest::Rgb at(int x, int y);
  size_t requestsFor(const std::string& name) { return cms().log().to("/media/" + name).size(); }
  json evaluate(const std::string& script);
  // The kiosk lines of the debug log holding part.
  static size_t logged(const std::string& part);
  lvsim::CmsServer& cms() { return env->cms(); }

  lvtest::TempHome home;
  lvtest::VirtualTime time;
  lvtest::FakePrograms programs;
  std::unique_ptr<lvtest::CmsEnvironment> env;
  std::unique_ptr<lv::KioskCampaignService> kiosk;
  std::unique_ptr<lv::KioskSpeech> speech;
  GtkWidget* window = nullptr;
  GtkWidget* signage = nullptr;
  lv::LinuxKioskSurface* surface = nullptr;
};

}  // namespace kioskgui
