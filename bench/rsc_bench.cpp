// Figures for the tool's paths on a file of the largest index the format
// allows: reading the index (which must allocate nothing), a lookup, one
// extract, and a whole rebuild on the real disk.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/mernfile1.h"
#include "testsupport/testsupport.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

namespace {

const char* const rsc_name = "arena2\\text.rsc";

// 1998 entries of about 500 bytes: a file of about 1 MB.
std::string full_file() {
  std::vector<RSC_ENTRY_BYTES_TYPE> entries;
  for (int i = 0; i < 1997; ++i) {
    entries.push_back({static_cast<int16_t>(i),
                       std::string(480, static_cast<char>('a' + i % 26)) +
                           "\xFC"
                           "end\xFE"});
  }
  entries.push_back({9999, ""});
  return make_rsc_bytes(entries);
}

struct FILE_SETUP_TYPE {
  TEMP_DIR_TYPE dir;
  FILE_SETUP_TYPE() { write_host_file("arena2/text.rsc", full_file()); }
};

void read_index(benchmark::State& state) {
  FILE_SETUP_TYPE setup;
  static RSC_TYPE rsc;
  long before = allocations;
  for (auto _ : state) benchmark::DoNotOptimize(rsc.read_header(rsc_name));
  // The stream itself is the one allocation a read may make.
  state.counters["allocations_per_read"] =
      benchmark::Counter(static_cast<double>(allocations - before) /
                         static_cast<double>(state.iterations()));
  state.counters["entries"] = rsc.num_entries;
}
BENCHMARK(read_index);

void lookup_last(benchmark::State& state) {
  FILE_SETUP_TYPE setup;
  static RSC_TYPE rsc;
  rsc.read_header(rsc_name);
  for (auto _ : state) benchmark::DoNotOptimize(rsc.find_type(9999));
}
BENCHMARK(lookup_last);

void extract_one(benchmark::State& state) {
  FILE_SETUP_TYPE setup;
  static RSC_TYPE rsc;
  rsc.read_header(rsc_name);
  for (auto _ : state) delete[] rsc.extract_text(rsc_name, 1000);
}
BENCHMARK(extract_one);

void rebuild_whole_file(benchmark::State& state) {
  FILE_SETUP_TYPE setup;
  static RSC_TYPE rsc;
  rsc.read_header(rsc_name);
  std::string record = std::string(300, 'r') + "\xFE";
  for (auto _ : state) {
    if (!rsc.add_record(rsc_name, 1000, record.c_str(), TRUE)) {
      state.SkipWithError("rebuild failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(full_file().size()));
}
BENCHMARK(rebuild_whole_file)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
