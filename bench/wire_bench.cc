// The cost of one call through the wire: decode the call line, route it, run the
// SettingsStorage method, encode the answer and hand it to the page. Printed beside the
// floor: parsing the same call line and printing the same answer with the JSON library
// alone. Target: a call costs at most 1.5 times its floor; getAll grows linearly with
// the number of stored settings.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "median_reporter.h"
#include "platform/core/sim_device.h"
#include "platform/user_defaults/user_defaults.h"
#include "plugins/storage/settings_storage_plugin.h"
#include "runtime/bridge.h"

namespace {

using tv::platform::SimDevice;

const std::string kSetLine =
    R"({"id":"7","plugin":"SettingsStorage","method":"set","options":{"key":"theme","value":"dark"}})";
const std::string kGetAllLine = R"({"id":"8","plugin":"SettingsStorage","method":"getAll"})";

struct Rig {
  SimDevice device;
  std::shared_ptr<tv::runtime::Bridge> bridge;
  std::size_t bytesOut = 0;

  explicit Rig(int settings) {
    bridge = tv::runtime::Bridge::Create(
        {{}, {}, [this](std::string_view line) { bytesOut += line.size(); }, nullptr});
    bridge->registerPlugin(std::make_shared<tv::plugins::SettingsStoragePlugin>());
    auto& defaults = tv::platform::UserDefaults::standardUserDefaults();
    for (int i = 0; i < settings; ++i)
      defaults.setObject(tv::platform::Value("value-" + std::to_string(i)),
                         "TS.setting-" + std::to_string(i));
  }

  void call(const std::string& line) {
    bridge->handleMessage(line);
    device.runUntilIdle();  // the answer's hop to the main queue and out to the page
  }
};

// The answer the bridge sends for `line`, captured once, so the floor prints the same.
std::string answerFor(Rig& rig, const std::string& line) {
  std::string answer;
  auto probe = tv::runtime::Bridge::Create(
      {{}, {}, [&](std::string_view l) { answer = std::string(l); }, nullptr});
  probe->registerPlugin(std::make_shared<tv::plugins::SettingsStoragePlugin>());
  probe->handleMessage(line);
  rig.device.runUntilIdle();
  return answer;
}

void floor(benchmark::State& state, const std::string& line, const std::string& answer) {
  auto answerJson = nlohmann::json::parse(answer);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto parsed = nlohmann::json::parse(line);
    benchmark::DoNotOptimize(parsed);
    bytes += answerJson.dump().size();
  }
  benchmark::DoNotOptimize(bytes);
}

void BM_Floor_Set(benchmark::State& state) {
  Rig rig(0);
  floor(state, kSetLine, answerFor(rig, kSetLine));
}
void BM_Call_Set(benchmark::State& state) {
  Rig rig(0);
  for (auto _ : state)
    rig.call(kSetLine);
}
void BM_Floor_GetAll(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  floor(state, kGetAllLine, answerFor(rig, kGetAllLine));
}
void BM_Call_GetAll(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  for (auto _ : state)
    rig.call(kGetAllLine);
}

BENCHMARK(BM_Floor_Set);
BENCHMARK(BM_Call_Set);
BENCHMARK(BM_Floor_GetAll)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Call_GetAll)->Arg(10)->Arg(100)->Arg(1000);

class RatioReporter : public tv::bench::MedianReporter {
 public:
  void Finalize() override {
    MedianReporter::Finalize();
    std::printf("\ncall / floor (target <= 1.5x):\n");
    std::printf("  set            %.2fx\n", ratio("BM_Call_Set", "BM_Floor_Set"));
    for (const char* n : {"10", "100", "1000"})
      std::printf("  getAll %-6s  %.2fx\n", n,
                  ratio(std::string("BM_Call_GetAll/") + n, std::string("BM_Floor_GetAll/") + n));
    std::printf("getAll cost per stored setting (linear when about constant):\n");
    for (int n : {10, 100, 1000}) {
      std::string name = "BM_Call_GetAll/" + std::to_string(n);
      if (ns(name) > 0)
        std::printf("  %-5d settings  %.1f ns/setting\n", n, ns(name) / n);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return tv::bench::RunMedianOfFive(argc, argv, reporter);
}
