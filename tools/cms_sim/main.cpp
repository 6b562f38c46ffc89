// lumenvia-cms-sim: the local CMS for the demo. Starts the broker (or uses a running one),
// serves the CMS API and the media folder over HTTPS, prints the environment the player needs,
// pairs a new player after a few seconds and publishes the campaign once the player is online.
//
//   lumenvia-cms-sim --state DIR --media DIR [--auto-pair-after SECONDS] [--publish FILE]
//                    [--broker-env FILE] [--port N]
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cms_sim/cms_stack.hpp"
#include "cms_sim/demo_director.hpp"

namespace {

struct Args {
  std::string state, media, publish, brokerEnv;
  int autoPairAfter = 5;
  int port = 0;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "%s\nusage: lumenvia-cms-sim --state DIR --media DIR [--auto-pair-after SECONDS] "
               "[--publish FILE] [--broker-env FILE] [--port N]\n",
               why);
  std::exit(2);
}

Args parseArgs(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value for " + k).c_str());
      return argv[++i];
    };
    if (k == "--state") a.state = value();
    else if (k == "--media") a.media = value();
    else if (k == "--publish") a.publish = value();
    else if (k == "--broker-env") a.brokerEnv = value();
    else if (k == "--auto-pair-after") a.autoPairAfter = std::atoi(value().c_str());
    else if (k == "--port") a.port = std::atoi(value().c_str());
    else usage(("unknown argument " + k).c_str());
  }
  if (a.state.empty() || a.media.empty()) usage("--state and --media are required");
  if (a.publish.empty() && g_file_test((a.media + "/campaign.json").c_str(), G_FILE_TEST_EXISTS))
    a.publish = a.media + "/campaign.json";
  return a;
}

void saveText(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  std::ofstream(tmp) << text;
  std::rename(tmp.c_str(), path.c_str());
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  Args args = parseArgs(argc, argv);
  g_mkdir_with_parents(args.state.c_str(), 0755);

  lvsim::CmsStackOptions options;
  options.stateDir = args.state;
  options.mediaDir = args.media;
  options.brokerEnvFile = args.brokerEnv;
  options.httpsPort = args.port;
  std::unique_ptr<lvsim::CmsStack> stack;
  try {
    stack = std::make_unique<lvsim::CmsStack>(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumenvia-cms-sim: %s\n", e.what());
    return 1;
  }
  // The registry survives restarts, so a paired player keeps its code.
  lvsim::PairingService& pairing = stack->cms().pairing();
  const std::string registry = stack->stateDir() + "/players.json";
  pairing.loadJson(nlohmann::json::parse(readText(registry), nullptr, false));
  pairing.onChanged = [&] { saveText(registry, pairing.toJson().dump(2)); };

  lvsim::DemoDirector director(*stack, args.publish,
                               args.autoPairAfter >= 0 ? std::optional<int>(args.autoPairAfter) : std::nullopt);
  director.onLog = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };

  std::string env;
  for (const auto& [k, v] : stack->environment()) env += "export " + k + "=" + v + "\n";
  saveText(stack->stateDir() + "/env", env);
  std::printf("%s", env.c_str());
  std::printf("# (also in %s/env)\n# media: %s  api: %s\n", stack->stateDir().c_str(), stack->mediaDir().c_str(),
              stack->apiBase().c_str());
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto quit = +[](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  stack.reset();
  return 0;
}
