// What the page check costs when a store is opened: the open (and close) of a store of
// 1,000 and of 100,000 keys with every page read and checked, printed as a ratio to the
// same open without the check, measured in the same run. The check reads the whole file,
// so its cost grows with the store while the open without it does not; settings stores
// hold tens of keys, so the 100,000-key figure is the far end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "median_reporter.h"
#include "platform/sqlite_store/sqlite_store.h"

namespace {

namespace fs = std::filesystem;
using tv::platform::SqliteStore;
using tv::platform::Value;

// One store per size, written once and shared by the repetitions; closed between them,
// as a store is when the shell starts.
const fs::path& storeWith(int keys) {
  static fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "tv-store-open-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      std::abort();
    return fs::path(pattern);
  }();
  static std::map<int, fs::path> files;
  auto& file = files[keys];
  if (file.empty()) {
    file = dir / ("store-" + std::to_string(keys) + ".sqlite");
    auto store = SqliteStore::Open(file);
    const Value value(std::string(100, 'v'));
    for (int i = 0; i < keys; ++i)
      if (!store || !store->set("TS.setting-" + std::to_string(i), value))
        std::abort();
  }
  return file;
}

void openWith(benchmark::State& state, SqliteStore::Check check) {
  const fs::path& file = storeWith(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto store = SqliteStore::Open(file, {}, check);
    if (!store)
      std::abort();
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}

void BM_OpenWithoutCheck(benchmark::State& state) {
  openWith(state, SqliteStore::Check::kHeaderOnly);
}
void BM_OpenWithCheck(benchmark::State& state) {
  openWith(state, SqliteStore::Check::kEveryPage);
}

BENCHMARK(BM_OpenWithoutCheck)->Arg(1000)->Arg(100000);
BENCHMARK(BM_OpenWithCheck)->Arg(1000)->Arg(100000);

class RatioReporter : public tv::bench::MedianReporter {
 public:
  void Finalize() override {
    MedianReporter::Finalize();
    std::printf("\nopen with the page check / open without it (same store, same run):\n");
    for (const char* n : {"1000", "100000"}) {
      std::string with = std::string("BM_OpenWithCheck/") + n;
      std::string without = std::string("BM_OpenWithoutCheck/") + n;
      std::printf("  %-6s keys  %8.2f ms / %6.2f ms  %.1fx\n", n, ns(with) / 1e6, ns(without) / 1e6,
                  ratio(with, without));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return tv::bench::RunMedianOfFive(argc, argv, reporter);
}
