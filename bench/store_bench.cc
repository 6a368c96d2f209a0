// The cost of one `set` on the user defaults' Linux face (one committed SQLite
// transaction) with 1,000, 10,000 and 100,000 keys already stored, each printed as a
// ratio to its floor, the same `set` on a store holding a single key, measured in the
// same run. Keys are overwritten at random, the worst case for the database's pages.
// A write appends the pages it changed to the journal; each checkpoint (every 1,000
// journal pages) copies the distinct pages back, at most one per write, so the cost per
// write is bounded whatever the size: it grows a little while the pages touched still
// fit in one checkpoint, then stays. Target: every figure within 2x of the floor.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "median_reporter.h"
#include "platform/user_defaults/user_defaults.h"

namespace {

using tv::platform::UserDefaults;
using tv::platform::Value;

std::string keyOf(int i) {
  return "TS.setting-" + std::to_string(i);
}

// One populated store per size, made once and shared by the repetitions.
UserDefaults& storeWith(int keys) {
  static std::filesystem::path dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tv-store-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      std::abort();
    return std::filesystem::path(pattern);
  }();
  static std::map<int, std::unique_ptr<UserDefaults>> stores;
  auto& store = stores[keys];
  if (!store) {
    store = std::make_unique<UserDefaults>(dir / ("store-" + std::to_string(keys) + ".sqlite"));
    const std::string value(100, 'v');
    for (int i = 0; i < keys; ++i)
      store->setObject(Value(value), keyOf(i));
  }
  return *store;
}

// Overwrites stored keys picked at random, so the store keeps its size.
void setInto(benchmark::State& state, int keys) {
  UserDefaults& store = storeWith(keys);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, keys - 1);
  const Value value(std::string(100, 'w'));
  for (auto _ : state)
    store.setObject(value, keyOf(pick(random)));
}

void BM_Floor_Set(benchmark::State& state) {
  setInto(state, 1);
}
void BM_Set(benchmark::State& state) {
  setInto(state, static_cast<int>(state.range(0)));
}

BENCHMARK(BM_Floor_Set);
BENCHMARK(BM_Set)->Arg(1000)->Arg(10000)->Arg(100000);

class RatioReporter : public tv::bench::MedianReporter {
 public:
  void Finalize() override {
    MedianReporter::Finalize();
    double floor = ns("BM_Floor_Set");
    std::printf("\nset / floor (a store of one key, %.1f us) (target <= 2x):\n", floor / 1000);
    for (const char* n : {"1000", "10000", "100000"}) {
      std::string name = std::string("BM_Set/") + n;
      std::printf("  %-6s keys  %7.1f us  %.2fx\n", n, ns(name) / 1000,
                  ratio(name, "BM_Floor_Set"));
    }
    std::printf("100000 keys / 1000 keys: %.2fx (flat when about 1)\n",
                ratio("BM_Set/100000", "BM_Set/1000"));
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return tv::bench::RunMedianOfFive(argc, argv, reporter);
}
