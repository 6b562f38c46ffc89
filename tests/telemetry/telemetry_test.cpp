// Resource samples from a fake kernel folder and thermal zones in a temporary home.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/paths.hpp"
#include "services/linux_telemetry.hpp"
#include "services/linux_temperature.hpp"
#include "support/temp_home.hpp"

namespace lvtest {
namespace {

using lv::ordered_json;

class TelemetryTest : public ::testing::Test {
 public:
  void SetUp() override {
    telemetry.procFolder = home.path("proc");
    telemetry.thermalFolder = home.path("thermal");
    telemetry.commandRunner = [this](std::string program, std::vector<std::string> arguments) -> lv::Task<std::string> {
      return answerDf(std::move(program), std::move(arguments));
    };
    writeMemory("MemTotal:        8000000 kB\nMemFree:          500000 kB\nMemAvailable:    3072000 kB\n");
    writeCpu("cpu  100 0 100 700 100 0 0 0 0 0");
    writeNetwork(1000, 2000);
    write("proc/uptime", "12345.67 40000.00\n");
  }

  lv::Task<std::string> answerDf(std::string program, std::vector<std::string> arguments) {
    dfCalls.push_back(program);
    for (auto& a : arguments) dfCalls.push_back(a);
    if (dfFails) throw std::runtime_error("df: cannot read table of mounted file systems");
    co_return "Filesystem     1024-blocks     Used Available Capacity Mounted on\n"
              "/dev/sda1       100000000 40000000  60000000      40% /\n";
  }

  void write(const std::string& rel, const std::string& text) {
    lv::makeDirs(lv::parentDir(home.path(rel)));
    ASSERT_TRUE(lv::writeFileAtomic(home.path(rel), text, false));
  }
  void writeMemory(const std::string& text) { write("proc/meminfo", text); }
  void writeCpu(const std::string& firstLine) { write("proc/stat", firstLine + "\ncpu0 1 2 3 4 5 6 7 8\n"); }
  void writeNetwork(long long received, long long sent) {
    write("proc/net/dev",
          "Inter-|   Receive                                                |  Transmit\n"
          " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
          "    lo: 999999 10 0 0 0 0 0 0 999999 10 0 0 0 0 0 0\n"
          "  eth0: " + std::to_string(received) + " 10 0 0 0 0 0 0 " + std::to_string(sent) + " 10 0 0 0 0 0 0\n");
  }
  void zone(int n, const std::string& type, const std::string& temp) {
    write("thermal/thermal_zone" + std::to_string(n) + "/type", type + "\n");
    write("thermal/thermal_zone" + std::to_string(n) + "/temp", temp + "\n");
  }
  ordered_json sample() { return runTask(telemetry.sample()); }
  std::optional<double> temperature() { return runTask(lv::linuxCpuTemperature(home.path("thermal"))); }

  TempHome home;
  VirtualTime time;
  lv::LinuxTelemetry telemetry;
  std::vector<std::string> dfCalls;
  bool dfFails = false;
};

TEST_F(TelemetryTest, FirstSampleHasNoDifferencesAndTheSecondHasThem) {
  zone(0, "x86_pkg_temp", "47500");
  time.advance(lv::Millis(65'400));
  ordered_json first = sample();
  std::vector<std::string> keys;
  for (auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"memory", "disk", "uptime", "temperature"}));
  EXPECT_DOUBLE_EQ(first["memory"]["free"].get<double>(), 3000.0);
  EXPECT_DOUBLE_EQ(first["memory"]["used"].get<double>(), (8000000.0 - 3072000.0) / 1024);
  EXPECT_EQ(first["disk"], (ordered_json{{"free", 60000000}, {"used", 40000000}}));
  EXPECT_EQ(first["uptime"], (ordered_json{{"system", 12345}, {"app", 65}}));
  EXPECT_DOUBLE_EQ(first["temperature"]["value"].get<double>(), 47.5);
  EXPECT_EQ(dfCalls, (std::vector<std::string>{"df", "-Pk", "/"}));

  // 1000 more jiffies of which 250 idle or waiting; 4 KiB in, 1 KiB out on eth0 (lo ignored).
  writeCpu("cpu  400 0 400 900 150 0 150 0 0 0");
  writeNetwork(1000 + 4096, 2000 + 1024);
  ordered_json second = sample();
  EXPECT_DOUBLE_EQ(second["cpu"]["usedPercent"].get<double>(), 75.0);
  EXPECT_DOUBLE_EQ(second["cpu"]["idlePercent"].get<double>(), 25.0);
  EXPECT_EQ(second["networkTraffic"], (ordered_json{{"inKB", 4.0}, {"outKB", 1.0}}));
}

TEST_F(TelemetryTest, CountersThatDidNotGrowGiveNoLoadAndNoNegativeTraffic) {
  sample();
  writeNetwork(10, 20);  // an interface was reset
  ordered_json s = sample();
  EXPECT_FALSE(s.contains("cpu")) << "the CPU counters did not grow";
  EXPECT_EQ(s["networkTraffic"], (ordered_json{{"inKB", 0.0}, {"outKB", 0.0}}));
  // The next sample compares with the values stored by the last one.
  writeCpu("cpu  200 0 100 700 100 0 0 0 0 0");
  EXPECT_DOUBLE_EQ(sample()["cpu"]["usedPercent"].get<double>(), 100.0);
}

TEST_F(TelemetryTest, WithoutMemAvailableTheFreeMemoryIsMemFree) {
  writeMemory("MemTotal:        8192 kB\nMemFree:          2048 kB\n");
  EXPECT_EQ(sample()["memory"], (ordered_json{{"free", 2.0}, {"used", 6.0}}));
}

TEST_F(TelemetryTest, TemperatureComesFromCpuZonesWithPlausibleReadings) {
  EXPECT_EQ(temperature(), std::nullopt) << "no thermal folder";
  zone(0, "acpitz", "30000");
  zone(1, "iwlwifi_1", "41000");
  EXPECT_EQ(temperature(), std::nullopt) << "no CPU zone";
  EXPECT_FALSE(sample().contains("temperature"));
  zone(2, "cpu_thermal", "151000");
  EXPECT_EQ(temperature(), std::nullopt) << "above 150 degrees";
  zone(2, "cpu_thermal", "-45000");
  EXPECT_EQ(temperature(), std::nullopt) << "below -40 degrees";
  zone(2, "cpu_thermal", "150000");
  EXPECT_EQ(temperature(), 150.0);
  zone(3, "TCPU", "60000");
  EXPECT_EQ(temperature(), 150.0) << "cpu_thermal comes before TCPU";
  zone(4, "x86_pkg_temp", "52000");
  EXPECT_EQ(temperature(), 52.0) << "the package temperature comes first";
  zone(4, "x86_pkg_temp", "warm");
  EXPECT_EQ(temperature(), 150.0) << "an unreadable zone is skipped";
}

TEST_F(TelemetryTest, UnreadableKernelFilesOrAFailingDfFailTheSample) {
  struct Case {
    const char* name;
    std::function<void(TelemetryTest&)> breakIt;
  };
  const std::vector<Case> cases = {
      {"stat token", [](TelemetryTest& t) { t.writeCpu("cpu  100 0 1x0 700 100 0 0 0"); }},
      {"net/dev token", [](TelemetryTest& t) { t.write("proc/net/dev", "eth0: 1 2 3 4 5 6 7 8 many 1 2 3 4 5 6 7\n"); }},
      {"uptime", [](TelemetryTest& t) { t.write("proc/uptime", "soon 1\n"); }},
      {"meminfo missing", [](TelemetryTest& t) { lv::removeFile(t.home.path("proc/meminfo")); }},
      {"df", [](TelemetryTest& t) { t.dfFails = true; }},
  };
  for (const auto& c : cases) {
    SetUp();
    dfFails = false;
    c.breakIt(*this);
    EXPECT_THROW(sample(), std::exception) << c.name;
  }
}

// What "df" prints, once the test lets it finish (a free function: its frame outlives the sampler).
lv::Task<std::string> dfWhenDone(lv::Future<std::string> printed) { co_return co_await printed; }

// The player model may go while its sample waits for "df": the sample ends with the sampler and
// its awaiter learns it, instead of reading the counters of a sampler that is gone.
TEST_F(TelemetryTest, ASampleWaitingForDfWhenItsSamplerGoesEndsWithIt) {
  lv::Completer<std::string> df;
  auto sampler = std::make_unique<lv::LinuxTelemetry>();
  sampler->procFolder = home.path("proc");
  sampler->thermalFolder = home.path("thermal");
  sampler->commandRunner = [printed = df.future()](std::string, std::vector<std::string>) {
    return dfWhenDone(printed);
  };
  auto run = lv::launch(sampler->sample());
  ASSERT_FALSE(run.isDone());
  sampler.reset();
  df.complete("Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/sda1 100 40 60 40% /\n");
  ASSERT_TRUE(run.isDone());
  ASSERT_TRUE(run.failed());
  EXPECT_THROW(std::rethrow_exception(run.error()), lv::OwnerGone);
}

}  // namespace
}  // namespace lvtest
