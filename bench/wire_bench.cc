// The cost of one call through the wire: decode the call line, route it, run the
// SettingsStorage method, encode the answer and hand it to the page. Printed beside the
// floor: parsing the same call line and printing the same answer with the JSON library
// alone. Target: a call costs at most 1.5 times its floor; getAll grows linearly with
// the number of stored settings.
//
// Also: the headless shell's throughput over a transcript against a program that reads
// the same lines and writes answers of the same size with the same JSON library (target
// at most 1.6 times), and the cost of adding and removing listeners as their number
// grows (flat per pair when each costs O(log n)).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/headless_shell.h"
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

// --- the headless shell over a transcript -----------------------------------------

// Counts what is written and keeps none of it, like a pipe to a fast reader.
class NullBuf : public std::streambuf {
 public:
  std::size_t bytes = 0;

 protected:
  int_type overflow(int_type c) override {
    ++bytes;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += static_cast<std::size_t>(n);
    return n;
  }
};

constexpr int kTranscriptLines = 20000;

const std::string& transcript() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < kTranscriptLines; ++i) {
      t +=
          i % 2
              ? R"({"id":)" + std::to_string(i) +
                    R"(,"plugin":"SettingsStorage","method":"set","options":{"key":"theme","value":"dark"}})"
              : R"({"id":")" + std::to_string(i) +
                    R"(","plugin":"SettingsStorage","method":"getAll"})";
      t += '\n';
    }
    return t;
  }();
  return text;
}

// The floor and the shell take turns over the same transcript, so a change in the
// machine's load falls on both; each turn gives one ratio, and their median is printed.
std::vector<double> g_headlessRatios;

void BM_Headless(benchmark::State& state) {
  // The shell's own answers, so the floor writes as many bytes.
  std::vector<nlohmann::json> answers;
  {
    SimDevice device;
    std::ostringstream out, err;
    tv::host::HeadlessShell shell(device, out, err);
    std::istringstream in(transcript());
    shell.run(in);
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
      answers.push_back(nlohmann::json::parse(line));
  }
  auto floor = [&](std::ostream& out) {
    std::istringstream in(transcript());
    std::size_t i = 0;
    for (std::string line; std::getline(in, line); ++i) {
      auto call = nlohmann::json::parse(line);
      benchmark::DoNotOptimize(call);
      std::string answer = answers[i % answers.size()].dump();
      out.write(answer.data(), static_cast<std::streamsize>(answer.size()));
      out.put('\n');
    }
    out.flush();
  };

  SimDevice device;
  NullBuf sink;
  std::ostream out(&sink);
  std::ostringstream err;
  tv::host::HeadlessShell shell(device, out, err);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = Clock::now();
    floor(out);
    auto t1 = Clock::now();
    std::istringstream in(transcript());
    shell.run(in);
    auto t2 = Clock::now();
    double shellSeconds = std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(shellSeconds);
    g_headlessRatios.push_back(shellSeconds / std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * kTranscriptLines);
}

BENCHMARK(BM_Headless)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- listeners: n added, then removed in the order they were added ---------------

void BM_ListenerPairs(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Rig rig(0);
  std::string last;
  rig.bridge = tv::runtime::Bridge::Create(
      {{}, {}, [&](std::string_view line) { last = std::string(line); }, nullptr});
  rig.bridge->registerPlugin(std::make_shared<tv::plugins::SettingsStoragePlugin>());
  const std::string add =
      R"({"id":"a","plugin":"SettingsStorage","method":"addListener","options":{"eventName":"e"}})";
  std::vector<std::string> ids(n);
  for (auto _ : state) {
    for (auto& id : ids) {
      rig.call(add);
      id = nlohmann::json::parse(last)["data"]["listenerId"].get<std::string>();
    }
    for (const auto& id : ids)
      rig.call(
          R"({"id":"r","plugin":"SettingsStorage","method":"removeListener","options":{"listenerId":")" +
          id + "\"}}");
  }
}
BENCHMARK(BM_ListenerPairs)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

class RatioReporter : public tv::bench::MedianReporter {
 public:
  void Finalize() override {
    MedianReporter::Finalize();
    std::printf("\ncall / floor (target <= 1.5x):\n");
    std::printf("  set            %.2fx\n", ratio("BM_Call_Set", "BM_Floor_Set"));
    for (const char* n : {"10", "100", "1000"})
      std::printf("  getAll %-6s  %.2fx\n", n,
                  ratio(std::string("BM_Call_GetAll/") + n, std::string("BM_Floor_GetAll/") + n));
    if (!g_headlessRatios.empty()) {
      auto r = g_headlessRatios;
      std::sort(r.begin(), r.end());
      std::printf(
          "headless shell / floor (target <= 1.6x): %.2fx (median of %zu turns, %.2f-%.2f)\n",
          r[r.size() / 2], r.size(), r.front(), r.back());
    }
    if (double pairs = ratio("BM_ListenerPairs/100000", "BM_ListenerPairs/1000"); pairs > 0)
      std::printf(
          "100,000 listener add/remove pairs (each a call through the wire): %.0f ms; per pair at "
          "100,000 / at 1,000: %.2fx "
          "(about 1 when each costs O(log n))\n",
          ns("BM_ListenerPairs/100000"), pairs / 100);  // milliseconds: its unit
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
