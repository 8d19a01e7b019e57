// The load of a list through a channel, for each way its lines may end: a
// list of 32,767 lines of 78 characters read line by line into records, as the
// job's load loop reads it (without the backup). The file lies in the
// directory named by TMPDIR (default /tmp), in the page cache after the first
// round, so what is timed is the channel's own work and its system reads.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "failure/raise.h"
#include "records/channel.h"
#include "records/record.h"

namespace {

constexpr int LineCount = 32767;

// The benchmark list with `lineEnd` after each line, in a file of its own.
std::string ListFile(const std::string& lineEnd, const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                           "/load_bench." + std::to_string(getpid()) + "." + name;
  std::string list;
  for (int i = 1; i <= LineCount; ++i) {
    char line[RecordLength + 1];
    std::snprintf(line, sizeof line, "%-68s%-9.3f ",
                  ("Station " + std::to_string(i) + "   Somewhere   FM").c_str(),
                  1 + (i * 7919 % 19990) / 10.0);
    list.append(line, RecordLength);
    list += lineEnd;
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(list.data(), 1, list.size(), out) != list.size() ||
      std::fclose(out) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return path;
}

void Load(benchmark::State& state, const std::string& lineEnd, const char* name) {
  const std::string path = ListFile(lineEnd, name);
  auto records = std::make_unique<Record[]>(LineCount);
  for (auto _ : state) {
    int count = 0;
    try {
      OpenChannel(path, 1, ChannelMode::ForReading);
      while (!AtEndOfData(1)) StoreRecord(ReadTextLine(1), records[count++]);
      CloseChannel(1);
    } catch (const Failure&) {
      state.SkipWithError("the load failed");
      break;
    }
    if (count != LineCount) state.SkipWithError("not every line was read");
    benchmark::DoNotOptimize(records.get());
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * LineCount);
}

void BM_LoadCrLf(benchmark::State& state) { Load(state, "\r\n", "crlf"); }
BENCHMARK(BM_LoadCrLf)->Unit(benchmark::kMicrosecond);

void BM_LoadLf(benchmark::State& state) { Load(state, "\n", "lf"); }
BENCHMARK(BM_LoadLf)->Unit(benchmark::kMicrosecond);

// A lone CR: the byte rules' way, for comparison.
void BM_LoadCr(benchmark::State& state) { Load(state, "\r", "cr"); }
BENCHMARK(BM_LoadCr)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
