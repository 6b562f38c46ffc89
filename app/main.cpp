// The application's entry point: prepares the process-wide services in a fixed order,
// installs the error hooks, configures the video backend and the web-view engine, and shows
// the root screen.
#include <glib.h>
#include <gtk/gtk.h>

#include "app_entry.hpp"
#include "core/paths.hpp"
#include "platform/preferences.hpp"
#include "platform/video_player.hpp"
#include "platform/web_view.hpp"
#include "provider/main_provider.hpp"
#include "provider/restartable_root.hpp"
#include "services/linux_configuration.hpp"
#include "services/linux_diagnostics.hpp"
#include "services/linux_kiosk_campaign.hpp"
#include "utils/debug_log.hpp"
#include "utils/linux_video_options.hpp"
#include "utils/startup_stages.hpp"

namespace lv {

namespace {
constexpr const char* kFrameworkErrorTag = "FrameworkError";
constexpr const char* kUncaughtErrorTag = "UncaughtError";

// Errors the toolkit reports while building, laying out or painting (GTK/GDK criticals).
GLogWriterOutput frameworkErrorWriter(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) {
    std::string domain, message;
    for (gsize i = 0; i < n; ++i) {
      if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0)
        domain = static_cast<const char*>(fields[i].value);
      if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
        message = static_cast<const char*>(fields[i].value);
    }
    if (domain == "Gtk" || domain == "Gdk") {
      debugLog(kFrameworkErrorTag, message + "\n" + domain);
      try {
        LinuxDiagnostics::instance().record("Framework error: " + message, "error", {.stack = domain});
      } catch (...) {
      }
    }
  }
  return g_log_writer_default(level, fields, n, nullptr);
}

void installErrorHooks() {
  g_log_set_writer_func(frameworkErrorWriter, nullptr, nullptr);
  setUncaughtErrorHandler([](const std::string& error, const std::string& stack) {
    try {
      LinuxDiagnostics::instance().record("Unhandled exception: " + error, "error", {.stack = stack});
    } catch (...) {
    }
    debugLog(kUncaughtErrorTag, "uncaught: " + error + "\n" + stack);
  });
}
}  // namespace

Task<void> appMain(AppHost& host) {
  // The state folder holds the player's keys, logs and job records: the user's alone, also when
  // an older installation left it open to others.
  markStartupStage("application entry");
  makePrivateDir(Paths::get().stateDir);
  installErrorHooks();
  // Everything below reads the stored preferences; a store of tens of MiB is read off the loop.
  co_await Preferences::instance().loadOffLoop();
  markStartupStage("preferences read");
  LinuxDiagnostics::instance().start();
  co_await LinuxConfiguration::instance().start();
  markStartupStage("settings loaded");
  json options = linuxVideoOptions(processEnvironment());
  if (LinuxConfiguration::instance().safeVideo()) options["video.decoders"] = json::array({"FFmpeg"});
  VideoBackend::setGlobalOptions(options);
  markStartupStage("video options set");
  setWebEngineBounds();
  co_await WebEngine::initialize();
  markStartupStage("web engine ready");
  KioskCampaignService::instance().restore();
  replaceChild(host.root(), makeView<RestartableRoot>());
  markStartupStage("root screen built");
}

}  // namespace lv
