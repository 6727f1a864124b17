// quillon.exe on Windows (or under Wine), set against the least the host
// can do for the same work, in the same run:
//
//   - an add and a delete of a text (each a rebuild) on a file of about
//     8 MB, against this program started again to make one durable copy of
//     that file (CopyFileW to a temporary name beside it, FlushFileBuffers,
//     MoveFileExW over the last copy, written through): the least any
//     crash-safe rebuild by a program of its own can do;
//   - an extract of a short text, against this program started again to
//     read 1 KB of a file and exit: start-up is most of an extract's cost.
//
// Each figure is paired with its floor, taken in turns (the floor first in
// every other pair); it prints the median of each and of the ratios.
//
//   windows_bench [--pairs N] [--quillon PATH] [--quick]
//
// The files are made in the current directory and removed at the end.
// --quick makes a file of about 1 MB and takes three pairs.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "testsupport/filebytes.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

// quillon's status when it has done what it was asked.
constexpr DWORD quillon_done = 1;

struct SETTINGS_TYPE {
  int pairs = 11;
  int texts = 1000;
  size_t text_size = 8000;
  std::string quillon;  // default: quillon.exe beside this program
};

// This program's own path, for starting it again as the floor of a start.
std::wstring self_path() {
  std::wstring self(32768, L'\0');
  DWORD length =
      GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (length == 0 || length >= self.size()) bench_fail("no path of my own");
  self.resize(length);
  return self;
}

std::wstring wide(const std::string& text) {
  return fs::path(text).wstring();
}

// Runs the command line to its end, its output to the null device, and
// returns the seconds it took, from the start to the end of the wait; any
// status but the expected one fails the benchmark.
double run_timed(const std::wstring& program, const std::wstring& line,
                 DWORD expected) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = null;
  start.hStdOutput = null;
  start.hStdError = null;
  PROCESS_INFORMATION child{};
  std::wstring command = line;
  auto begun = BENCH_CLOCK_TYPE::now();
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                      0, nullptr, nullptr, &start, &child)) {
    bench_fail("cannot start a program");
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  double seconds = bench_seconds_since(begun);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  CloseHandle(null);
  if (status != expected) bench_fail("a run failed");
  return seconds;
}

// The floor of a rebuild: the whole file copied to a temporary name, put on
// the disk, and moved over the last copy.
double durable_copy(const std::wstring& from, const std::wstring& to) {
  std::wstring temporary = to + L".tmp";
  auto begun = BENCH_CLOCK_TYPE::now();
  if (!CopyFileW(from.c_str(), temporary.c_str(), FALSE)) {
    bench_fail("cannot copy the file");
  }
  HANDLE copy = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (copy == INVALID_HANDLE_VALUE || !FlushFileBuffers(copy)) {
    bench_fail("cannot flush the copy");
  }
  CloseHandle(copy);
  if (!MoveFileExW(temporary.c_str(), to.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    bench_fail("cannot replace the copy");
  }
  return bench_seconds_since(begun);
}

// The floor's own work when started again: read 1 KB and end.
int read_one_kilobyte(const char* name) {
  std::FILE* in = std::fopen(name, "rb");
  char bytes[1024];
  size_t got = in != nullptr ? std::fread(bytes, 1, sizeof bytes, in) : 0;
  if (in != nullptr) std::fclose(in);
  return got == sizeof bytes ? 0 : 2;
}

struct PAIRS_TYPE {
  std::vector<double> program, floor, ratio;
  void add(double program_seconds, double floor_seconds) {
    program.push_back(program_seconds);
    floor.push_back(floor_seconds);
    ratio.push_back(program_seconds / floor_seconds);
  }
  void print(const char* name, const char* floor_name) const {
    std::printf("%-8s %8.1f ms   %-14s %8.1f ms   ratio %.2f\n", name,
                bench_median(program) * 1000, floor_name,
                bench_median(floor) * 1000, bench_median(ratio));
  }
};

void measure(const SETTINGS_TYPE& settings) {
  std::vector<RSC_ENTRY_BYTES_TYPE> entries;
  for (int i = 0; i < settings.texts; ++i) {
    size_t size = i == 1 ? 700 : settings.text_size;
    entries.push_back({static_cast<int16_t>(i), bench_record_of(i, size)});
  }
  entries.push_back({9999, ""});
  std::string bytes = make_rsc_bytes(entries);
  fs::create_directories("arena2");
  write_host_file("arena2/text.rsc", bytes);
  write_host_file("add.txt", bench_plain_text_of(1, 4000));
  write_host_file("small.txt", std::string(1024, 'x'));
  std::printf("file: %.1f MB, %zu entries, %d pairs\n",
              static_cast<double>(bytes.size()) / 1e6, entries.size(),
              settings.pairs);

  std::wstring self = self_path();
  std::wstring quillon =
      settings.quillon.empty()
          ? self.substr(0, self.find_last_of(L"\\/") + 1) + L"quillon.exe"
          : wide(settings.quillon);
  PAIRS_TYPE add, remove, extract;
  for (int pair = 0; pair < settings.pairs; ++pair) {
    bool floor_first = pair % 2 == 1;
    double floor = 0, ran = 0;
    std::wstring copy_again =
        L"windows_bench --copy arena2\\text.rsc floor.rsc";
    auto run_pair = [&](const std::wstring& line) {
      if (floor_first) floor = run_timed(self, copy_again, 0);
      ran = run_timed(quillon, line, quillon_done);
      if (!floor_first) floor = run_timed(self, copy_again, 0);
    };
    run_pair(L"quillon 30001 add.txt /s /y");
    add.add(ran, floor);
    run_pair(L"quillon 30001 /d /y");
    remove.add(ran, floor);
    std::wstring start_again = L"windows_bench --read-1k small.txt";
    double started = 0;
    fs::remove("extracted.txt");
    if (floor_first) started = run_timed(self, start_again, 0);
    ran = run_timed(quillon, L"quillon 1 extracted.txt", quillon_done);
    if (!floor_first) started = run_timed(self, start_again, 0);
    extract.add(ran, started);
  }
  add.print("add", "copy program");
  remove.print("delete", "copy program");
  extract.print("extract", "start + 1 KB");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-1k") == 0) {
    return read_one_kilobyte(argv[2]);
  }
  if (argc == 4 && std::strcmp(argv[1], "--copy") == 0) {
    durable_copy(wide(argv[2]), wide(argv[3]));
    return 0;
  }
  SETTINGS_TYPE settings;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--pairs" && i + 1 < argc) {
      settings.pairs = std::atoi(argv[++i]);
    } else if (option == "--quillon" && i + 1 < argc) {
      settings.quillon = argv[++i];
    } else if (option == "--quick") {
      settings.pairs = 3;
      settings.text_size = 1000;
    } else {
      std::fprintf(stderr,
                   "usage: windows_bench [--pairs N] [--quillon PATH] "
                   "[--quick]\n");
      return 2;
    }
  }
  if (settings.pairs < 1) bench_fail("--pairs needs at least 1");
  measure(settings);
  std::error_code ignored;
  for (const char* name : {"arena2", "add.txt", "small.txt", "floor.rsc",
                           "extracted.txt", "quillon.log"}) {
    fs::remove_all(name, ignored);
  }
  return 0;
}
