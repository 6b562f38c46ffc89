// How long a web-app page flooding the player with attribute calls holds the main loop up, under
// Xvfb in a real window: the page sets one title carrying 8,000 setPlayerAttribute calls (each
// with an id, so each is answered), and the longest gap between two runs of a 5 ms main-loop
// timer is measured from then until every attribute is stored and the file is written. The page
// is shown by the player's own web view element, served over http on the loopback.
// Target: under 50 ms. Then the page sets one title carrying a single setPlayerAttributes call of
// 85,000 keys, measured until it is stored and 0.5 s more; target under 100 ms.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build/bench/bench_attribute_flood_loop_gap
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "services/app_sdk.hpp"
#include "services/player_attributes.hpp"
#include "support/attribute_flood_page.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/wb_view_widget.hpp"
#include "widgets/linux_web_view.hpp"

#include "support/loop_gap_meter.hpp"
#include "target_row.hpp"

namespace {

constexpr int kCalls = 8000;

bool allStored() {
  for (int k = 0; k < 100; ++k) {
    const lv::AttrValue* a = lv::PlayerAttributes::instance().find("flood_" + std::to_string(k));
    if (!a || a->value != kCalls - 100 + k) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  lvtest::TempHome home;
  lvtest::runTask(lv::settle(lv::PlayerAttributes::instance().load()));
  lvtest::TlsTestServer server;
  server.on("/web-app-instance-offline/", [](SoupServerMessage* msg, const std::string&) {
    lvtest::TlsTestServer::reply(msg, 200, lvtest::attributeFloodPage(), "text/html");
  });
  lv::campaign_view::WebElement element{server.httpUrl("/web-app-instance-offline/wa-bench/index.html"),
                                        [] { return lv::AppPlayback{}; }, [](long long, bool) {}};
  GtkWidget* widget = lv::campaign_view::buildWBViewWidget(element);
  lv::LinuxWebView* view = lv::LinuxWebView::from(widget);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 360);
  gtk_container_add(GTK_CONTAINER(window), widget);
  gtk_widget_show_all(window);
  if (!view || !lvtest::runLoopUntil([&] { return view->state().ready() && view->state().lastAckedSdkId() == 1; })) {
    std::fprintf(stderr, "the page did not greet the player\n");
    return 1;
  }

  lvtest::GapMeter meter;
  guint source = g_timeout_add(5, &lvtest::GapMeter::tick, &meter);
  lvtest::pumpLoop(200);
  meter.longest = 0;
  const gint64 started = g_get_monotonic_time();
  lv::spawn(lv::settle(view->state().controller().runJavaScript("flood(" + std::to_string(kCalls) + ")")), "flood");
  const bool stored = lvtest::runLoopUntil(allStored, 120000);
  const double storedSeconds = (g_get_monotonic_time() - started) / 1e6;
  lvtest::runTask(lv::settle(lv::PlayerAttributes::instance().idle()));
  g_source_remove(source);
  const double longestMs = meter.longest / 1000.0;
  std::printf("%d attribute calls stored %s after %.1f s\n", kCalls, stored ? "whole" : "NOT whole", storedSeconds);
  lvbench::printTargetRow(stdout, "longest main-loop gap, a page sending 8,000 attribute calls",
                          lvbench::valueText(longestMs, " ms"), "< 50 ms", stored && longestMs < 50);

  // One call of 85,000 keys, just under the title bound.
  lvtest::GapMeter wide;
  source = g_timeout_add(5, &lvtest::GapMeter::tick, &wide);
  lvtest::pumpLoop(200);
  wide.longest = 0;
  lv::spawn(lv::settle(view->state().controller().runJavaScript("wide(85000)")), "wide");
  // The store keeps 100 of the keys, the last in the order it takes them: "k9999" among them.
  const bool wideStored = lvtest::runLoopUntil([] { return lv::PlayerAttributes::instance().find("k9999") != nullptr; }, 120000);
  lvtest::runTask(lv::settle(lv::PlayerAttributes::instance().idle()));
  lvtest::pumpLoop(500);
  g_source_remove(source);
  const double wideMs = wide.longest / 1000.0;
  lvbench::printTargetRow(stdout, "longest main-loop gap, a page's one attribute call of 85,000 keys",
                          lvbench::valueText(wideMs, " ms"), "< 100 ms", wideStored && wideMs < 100);
  gtk_widget_destroy(window);
  lvtest::pumpLoop(100);
  return 0;
}
