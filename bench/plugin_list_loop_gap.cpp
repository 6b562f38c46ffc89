// What a list of 50 hidden plugins costs, under Xvfb in a real window: the plugin layer gets the
// list at once, and from then until every plugin has greeted the player the longest gap
// between two runs of a 5 ms main-loop timer is measured, with the web processes started for
// them and the memory (PSS) of the web processes alive at the end. Each plugin is a small page
// of its own address on the loopback, as a CMS lists them. The warm-process bound is the one
// the player ships with (256 MiB).
// Targets: gap under 100 ms; at most one web process per 256 MiB the plugins hold, plus one.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build/bench/bench_plugin_list_loop_gap
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/warm_web_process.hpp"
#include "platform/web_view.hpp"
#include "services/linux_plugins.hpp"
#include "support/loop_gap_meter.hpp"
#include "support/proc_status.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "views/view.hpp"
#include "widgets/linux_plugin_host.hpp"

#include "memory_growth.hpp"
#include "target_row.hpp"

namespace {

constexpr int kPlugins = 50;

constexpr const char* kPlugin = R"(<html><body><script>
setTimeout(function () { parent.postMessage({__lumenvia: 1, type: 'hello'}, '*'); }, 100);
</script></body></html>)";

int greeted() {
  int n = 0;
  for (const auto& [id, acked] : lv::LinuxPlugins::instance().lastAckedSdkId) n += acked >= 1;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  lvtest::TempHome home;
  lv::WarmWebProcess::limitKiB = 256 * 1024;
  lvtest::TlsTestServer server;
  server.on("/plugin-", [](SoupServerMessage* msg, const std::string&) {
    lvtest::TlsTestServer::reply(msg, 200, kPlugin, "text/html");
  });
  auto& plugins = lv::LinuxPlugins::instance();
  plugins.publish = [](const std::string&) {};
  plugins.isConnected = [] { return true; };
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 360);
  GtkWidget* host = lv::makeView<lv::LinuxPluginHost>(gtk_label_new("signage"));
  gtk_container_add(GTK_CONTAINER(window), host);
  gtk_widget_show_all(window);
  lvtest::runTask(lv::settle(lv::WebEngine::initialize()));
  lvtest::pumpLoop(300);

  lv::json list = lv::json::array();
  for (int i = 0; i < kPlugins; ++i)
    list.push_back({{"instance_id", "p" + std::to_string(i)}, {"url", server.httpUrl("/plugin-" + std::to_string(i))}});
  const int startsBefore = lv::WebEngine::webProcessStarts();
  const gint64 started = g_get_monotonic_time();
  double longestMs = 0;
  bool all = false;
  {
    lvtest::RunningGapMeter meter;
    plugins.update(lv::json{{"plugins", list}});
    all = lvtest::runLoopUntil([] { return greeted() == kPlugins; }, 300000);
    longestMs = meter.longestMs();
  }
  const double seconds = (g_get_monotonic_time() - started) / 1e6;
  const int starts = lv::WebEngine::webProcessStarts() - startsBefore;
  long pssKiB = 0, ownKiB = 0;
  for (int pid : lvtest::liveWebProcesses()) {
    const lvbench::SetSizes sizes = lvbench::smapsRollup(pid);
    pssKiB += sizes.pssKiB;
    ownKiB += sizes.privateKiB();
  }
  std::printf("%d of %d plugins greeted the player after %.1f s; %d web processes started, %.0f MiB PSS "
              "(%.0f MiB of their own)\n",
              greeted(), kPlugins, seconds, starts, pssKiB / 1024.0, ownKiB / 1024.0);
  lvbench::printTargetRow(stdout, "longest main-loop gap, a list of 50 hidden plugins",
                          lvbench::valueText(longestMs, " ms"), "< 100 ms", all && longestMs < 100);
  const int allowed = static_cast<int>(ownKiB / (256 * 1024)) + 1;
  lvbench::printTargetRow(stdout, "web processes started for a list of 50 hidden plugins", std::to_string(starts),
                          "<= " + std::to_string(allowed) + " (one per 256 MiB held, plus one)",
                          all && starts <= allowed);
  plugins.update(lv::json{{"plugins", lv::json::array()}});
  gtk_widget_destroy(window);
  lvtest::pumpLoop(200);
  plugins.resetForTests();
  return 0;
}
