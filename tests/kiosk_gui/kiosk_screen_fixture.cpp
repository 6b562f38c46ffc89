#include "kiosk_gui/kiosk_screen_fixture.hpp"

#include <iostream>
#include <sstream>

#include "core/paths.hpp"
#include "support/gui_fixtures.hpp"
#include "utils/debug_log.hpp"

namespace kioskgui {

void KioskScreenTest::SetUp() {
  gtk_init(nullptr, nullptr);
  lv::resetDebugLogForTests();
  lvsim::CmsStackOptions options;
  options.connectMqtt = false;
  env = std::make_unique<lvtest::CmsEnvironment>(options);
  kiosk = std::make_unique<lv::KioskCampaignService>(lv::KioskCache::standard());
  speech = std::make_unique<lv::KioskSpeech>();
  programs.add("espeak-ng", "cat > '" + programs.dir() + "/spoken.tmp'; mv '" + programs.dir() + "/spoken.tmp' '" +
                                programs.dir() + "/spoken.txt'; exec sleep 30");
}

void KioskScreenTest::TearDown() {
  // What the runtime and the page said, for a failure that only happens on a loaded machine.
  if (HasFailure()) std::cerr << "---- debug log:\n" << lv::readFileText(lv::debugLogPath()).value_or("(none)") << "----\n";
  if (window) gtk_widget_destroy(window);
  window = nullptr;
  lvtest::pumpLoop(100);
  speech->cancel();
  kiosk->dispose();
  lvtest::runLoopUntil([&] { return !speech->busy; }, lvtest::kEventBoundMs);
  lvtest::pumpLoop(50);
  kiosk.reset();
  speech.reset();
  env.reset();
}

lv::LinuxKioskSurface* KioskScreenTest::show(lv::MqttState state) {
  signage = lvtest::coloredArea(1, 0, 0);
  surface = new lv::LinuxKioskSurface(state, signage, *kiosk, *speech);
  window = lvtest::testWindow(kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), surface->widget());
  gtk_widget_show_all(window);
  lvtest::runLoopUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_allocated_width(window) == kWidth; },
                       5000);
  lvtest::pumpLoop(200);
  return surface;
}

std::string KioskScreenTest::page(const std::string& name, const std::string& colour, const std::string& extra) {
  const std::string html = "<!doctype html><html lang=\"de-DE\"><head><title>Kiosk</title><style>"
                           "html,body{margin:0;height:100%;background:" + colour + "}</style></head><body><script>"
                           "window.__lqKioskEndSession = function () { document.title = 'lqk:idle'; };"
                           "window.__lqKioskBack = function () { document.title = 'lqk:session'; };"
                           "addEventListener('load', function () { document.title = 'lqk:ready'; });" +
                           extra + "</script></body></html>";
  cms().media().addFile(name, html);
  return "https://localhost:" + std::to_string(cms().port()) + "/media/" + name;
}

json KioskScreenTest::campaign(const std::string& id, const std::string& version, const std::string& playerUrl) {
  json doc{{"version_id", version}, {"document", {{"schemaVersion", 1}}}};
  cms().media().addFile(version + ".json", doc.dump());
  return json{{"campaign_id", id},          {"name", id},
              {"version_id", version},      {"version_no", 1},
              {"published_at", "2025-01-01"}, {"url", cms().mediaUrl(version + ".json")},
              {"player_url", playerUrl},    {"schedule", json::object()},
              {"source", "player"}};
}

std::string KioskScreenTest::schedule(std::vector<json> campaigns, json extra) {
  json data = extra;
  data["campaigns"] = campaigns;
  return json{{"action", "kiosk_schedule"}, {"data", data}}.dump();
}

void KioskScreenTest::deliver(const std::string& text) { lvtest::waitFor(kiosk->handleMessage(lv::shareText(text)), 30000); }

void KioskScreenTest::advance(int seconds) {
  for (int i = 0; i < seconds; ++i) {
    time.advance(lv::Millis(1000));
    lvtest::pumpLoop(10);
  }
}

bool KioskScreenTest::waitForState(lv::KioskPageState state, int ms) {
  return lvtest::runLoopUntil([&] { return kiosk->pageState == state; }, ms);
}

bool KioskScreenTest::waitForDownload(const std::string& versionId) {
  return lvtest::runLoopUntil([&] { return kiosk->readyVersionIds.count(versionId) > 0; });
}

lvtest::Rgb KioskScreenTest::at(int x, int y) {
  lvtest::pumpLoop(300);
  GdkPixbuf* shot = lvtest::windowShot(window, 0, 0, kWidth, kHeight);
  if (!shot) return {-1, -1, -1};
  lvtest::Rgb c = lvtest::pixelOf(shot, x, y);
  g_object_unref(shot);
  return c;
}

lvtest::Rgb KioskScreenTest::centre() { return at(kWidth / 2, kHeight / 2); }

bool KioskScreenTest::centreTurns(const lvtest::Rgb& colour, int tolerance) {
  return lvtest::runLoopUntil([&] { return lvtest::nearColour(centre(), colour, tolerance); }, 20000);
}

namespace {
lv::Task<json> awaitJson(lv::Future<json> f) { co_return co_await f; }
}  // namespace

json KioskScreenTest::evaluate(const std::string& script) {
  auto f = lv::launch(awaitJson(surface->kioskView()->controller().evaluateJavaScript(script, lv::Millis(600000))));
  if (!lvtest::runLoopUntil([&] { return f.isDone(); }, lvtest::kEventBoundMs)) throw std::runtime_error("script did not answer");
  if (f.error()) std::rethrow_exception(f.error());
  return *f.state()->value;
}

size_t KioskScreenTest::logged(const std::string& part) {
  auto text = lv::readFileText(lv::debugLogPath());
  if (!text) return 0;
  std::istringstream in(*text);
  std::string line;
  size_t n = 0;
  while (std::getline(in, line))
    n += line.find(" [Kiosk] ") != std::string::npos && line.find(part) != std::string::npos;
  return n;
}

}  // namespace kioskgui
