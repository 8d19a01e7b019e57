// ParseNumber beside strtod on the same 9-character keys, and SortRecords on a
// full table of 32,767 records. Prints keys per second for both readers and
// their ratio after the benchmark table.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"
#include "sort/sort.h"

namespace {

// The spinner the sort is given: it counts the draws and draws nothing, so
// that the sort's own time is measured.
int64_t SpinnerDrawCount = 0;
void CountSpinnerDraw(int16_t) { ++SpinnerDrawCount; }

constexpr size_t KeyCount = 4096;

// Keys as a list holds them: a frequency with three decimals, blank-filled to
// nine characters ("146.520  "), a few negative offsets and blank keys among
// them. Each is followed by a NUL for strtod.
const std::vector<std::array<char, 10>>& Keys() {
  static const std::vector<std::array<char, 10>> keys = [] {
    std::mt19937 random(1);
    const auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::vector<std::array<char, 10>> made(KeyCount);
    for (auto& key : made) {
      char text[32];
      const unsigned kind = below(20);
      if (kind == 0) {
        text[0] = '\0';
      } else if (kind == 1) {
        std::snprintf(text, sizeof text, "-%u.%u", below(10), below(10));
      } else {
        std::snprintf(text, sizeof text, "%u.%03u", 1 + below(1999), below(1000));
      }
      std::string padded = text;
      padded.resize(9, ' ');
      std::copy(padded.begin(), padded.end(), key.begin());
      key[9] = '\0';
    }
    return made;
  }();
  return keys;
}

// Keys per second of the last (the reported) run of each reader.
double ParseNumberRate = 0.0;
double StrtodRate = 0.0;

template <typename Reader>
void ReadKeys(benchmark::State& state, Reader read, double& rate) {
  const auto& keys = Keys();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& key : keys) sum += read(key.data());
    benchmark::DoNotOptimize(sum);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const auto items = static_cast<int64_t>(state.iterations() * keys.size());
  state.SetItemsProcessed(items);
  rate = static_cast<double>(items) / elapsed.count();
}

void BM_ParseNumber(benchmark::State& state) {
  ReadKeys(
      state, [](const char* key) { return ParseNumber(std::string_view(key, 9)); },
      ParseNumberRate);
}
BENCHMARK(BM_ParseNumber);

void BM_Strtod(benchmark::State& state) {
  ReadKeys(
      state, [](const char* key) { return std::strtod(key, nullptr); }, StrtodRate);
}
BENCHMARK(BM_Strtod);

// A full table: 32,767 lines with the keys above at column 69.
void BM_SortRecords(benchmark::State& state) {
  const auto& keys = Keys();
  RecordTable loaded;
  for (int32_t i = 1; i <= INT16_MAX; ++i) {
    std::string line = "line " + std::to_string(i);
    line.resize(68, ' ');
    line.append(keys[static_cast<size_t>(i) % keys.size()].data(), 9);
    StoreRecord(line, TableRecord(loaded, i));
  }
  RecordTable table;
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 1; i <= INT16_MAX; ++i) TableRecord(table, i) = TableRecord(loaded, i);
    state.ResumeTiming();
    int16_t spinnerPhase = 0;
    SortRecords(table, INT16_MAX, 69, 78, spinnerPhase, {CountSpinnerDraw});
    benchmark::DoNotOptimize(&TableRecord(table, 1));
  }
  state.counters["draws/run"] =
      static_cast<double>(SpinnerDrawCount) / static_cast<double>(state.iterations());
  SpinnerDrawCount = 0;
}
BENCHMARK(BM_SortRecords)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ParseNumberRate > 0.0 && StrtodRate > 0.0) {
    std::printf("\nParseNumber: %.1f M keys/s\nstrtod:      %.1f M keys/s\nratio:       %.2fx\n",
                ParseNumberRate / 1e6, StrtodRate / 1e6, ParseNumberRate / StrtodRate);
  }
  return 0;
}
