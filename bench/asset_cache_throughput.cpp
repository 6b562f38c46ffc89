// Media cache throughput: download + verify of a large file from a local HTTPS server against
// `curl -o` + `sha256sum` of the same file, and re-verification of the cached copy against
// `sha256sum` alone. The server runs in a child process (this program with --serve).
//
//   bench_asset_cache_throughput [MiB]      (default 1024)
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_asset_cache.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"

#include "target_row.hpp"

using namespace lv;
using namespace lvtest;

namespace {

double seconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// Child: serves `file` at every path until killed, and writes its port to `portFile`.
int serve(const std::string& file, const std::string& portFile) {
  GMappedFile* mapped = g_mapped_file_new(file.c_str(), FALSE, nullptr);
  if (!mapped) return 1;
  GBytes* bytes = g_mapped_file_get_bytes(mapped);
  TlsTestServer server;
  server.on("/", [bytes](SoupServerMessage* msg, const std::string&) {
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_set_content_type(soup_server_message_get_response_headers(msg), "video/mp4", nullptr);
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes);
  });
  std::ofstream(portFile) << server.port();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}

void makeFile(const std::string& path, long long bytes) {
  std::ofstream f(path, std::ios::binary);
  const size_t block = 4 << 20;
  std::string data = patternBytes(0, block);
  for (long long done = 0; done < bytes; done += static_cast<long long>(block)) {
    data[0] = static_cast<char>(done >> 22);  // no two blocks alike
    f.write(data.data(), static_cast<std::streamsize>(std::min<long long>(static_cast<long long>(block), bytes - done)));
  }
}

double timedProcess(std::vector<std::string> argv) {
  double start = seconds();
  ProcessResult r = runTask(runProcess(std::move(argv), Millis(600000)), 700000);
  double took = seconds() - start;
  if (!r.ok()) {
    std::fprintf(stderr, "%s failed: %s %s\n", r.error.c_str(), r.stderrText.c_str(), r.stdoutText.c_str());
    std::exit(1);
  }
  return took;
}

double timedFetch(LinuxAssetCache& cache, const std::string& url, const std::string& revision) {
  double start = seconds();
  auto path = waitFor(cache.fetch(url, {revision, nullptr}), 700000);
  double took = seconds() - start;
  if (!path || !fileExists(*path)) {
    std::fprintf(stderr, "cache fetch gave no file\n");
    std::exit(1);
  }
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--serve") return serve(argv[2], argv[3]);
  const long long mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const long long bytes = mib * 1024 * 1024;

  TempHome home;
  TrustCa trust(testPki().caFile);
  const std::string source = home.path("source.bin");
  const std::string portFile = home.path("port");
  std::printf("preparing a %lld MiB file...\n", mib);
  makeFile(source, bytes);

  std::string error;
  std::vector<std::string> serverArgv = {"/proc/self/exe", "--serve", source, portFile};
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) serverArgv[0] = std::string(self, static_cast<size_t>(n));
  auto server = ChildProcess::start(serverArgv, false, error);
  if (!server) {
    std::fprintf(stderr, "cannot start the server: %s\n", error.c_str());
    return 1;
  }
  if (!runLoopUntil([&] { return fileSize(portFile) > 0; }, 20000)) {
    std::fprintf(stderr, "server did not start\n");
    return 1;
  }
  const std::string url = "https://127.0.0.1:" + trim(*readFileText(portFile)) + "/media/big.mp4";
  const std::string curlOut = home.path("curl.bin");

  LinuxAssetCache cache(home.path("media-cache"));
  constexpr int kRounds = 3;
  std::vector<double> curlTimes, cacheTimes, sumTimes, verifyTimes;
  std::string cachedPath = home.path("media-cache/") + LinuxAssetCache::fileName(url);
  for (int round = 0; round < kRounds; ++round) {
    double download = timedProcess({"curl", "-s", "-f", "--cacert", testPki().caFile, "-o", curlOut, url});
    double sum = timedProcess({"sha256sum", curlOut});
    curlTimes.push_back(download + sum);
    removeFile(curlOut);
    cacheTimes.push_back(timedFetch(cache, url, "round-" + std::to_string(round)));
    verifyTimes.push_back(timedFetch(cache, url, "round-" + std::to_string(round)));
    sumTimes.push_back(timedProcess({"sha256sum", cachedPath}));
  }
  server->kill();

  auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  const double curlBest = best(curlTimes), cacheBest = best(cacheTimes);
  const double sumBest = best(sumTimes), verifyBest = best(verifyTimes);
  std::printf("\nMedia cache throughput, %lld MiB over HTTPS on 127.0.0.1 (best of %d)\n\n", mib, kRounds);
  std::printf("| measurement                | baseline                        | cache     | ratio | target |\n");
  std::printf("|----------------------------|---------------------------------|-----------|-------|--------|\n");
  std::printf("| download + verify          | curl -o + sha256sum %8.2f s | %7.2f s | %5.2f | <= 1.2 |\n", curlBest,
              cacheBest, cacheBest / curlBest);
  std::printf("| re-verify the cached copy  | sha256sum           %8.2f s | %7.2f s | %5.2f | <= 1.1 |\n", sumBest,
              verifyBest, verifyBest / sumBest);
  lvbench::printTargetRow(stdout, "media cache, " + std::to_string(mib) + " MiB: download + verify / curl + sha256sum",
                          lvbench::valueText(cacheBest / curlBest, "x", 2), "<= 1.2x", cacheBest / curlBest <= 1.2);
  lvbench::printTargetRow(stdout, "media cache, " + std::to_string(mib) + " MiB: re-verify / sha256sum",
                          lvbench::valueText(verifyBest / sumBest, "x", 2), "<= 1.1x", verifyBest / sumBest <= 1.1);
  std::printf("\ncache download rate %.0f MiB/s, re-verify rate %.0f MiB/s\n", static_cast<double>(mib) / cacheBest,
              static_cast<double>(mib) / verifyBest);
  return 0;
}
