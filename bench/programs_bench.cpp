// The built programs, each run as a user runs it (a process of its own), set
// against the least the host can do for the same work, in the same run:
//
//   - add, replace and delete on a file of about 1 MB and one of about
//     128 MB, against one durable copy of that file (copied inside the
//     kernel to a temporary file, synced, renamed over the copy, directory
//     synced): the least any crash-safe rebuild can do, since every text
//     moves when the index in front of them grows;
//   - extract, against `cat` of a 1 KB file: start-up is most of its cost;
//   - rsctool's import of 1,400 changed texts, on the 1 MB file and one of
//     about 100 MB, against the durable copy;
//   - the peak resident memory of every run (the child's own, from wait4).
//
// Each figure is paired with its floor, taken in turns (the floor first in
// every other pair), so drift of the machine falls on both; it prints the
// median of each and the median and range of the ratios. Before each timed
// step the file system is synced, untimed, so that no step pays for the
// deferred work of the one before it.
//
//   programs_bench [--pairs N] [--dir DIR] [--quillon PATH] [--rsctool PATH]
//                  [--only changes|extract|import] [--verbose] [--quick]
//
// --verbose prints every pair as it is taken.
//
// The files are made under DIR (default: the current directory), which must
// be on the disk to be measured, and removed at the end. --quick makes
// small files and three pairs, to check that the benchmark itself works.

#include <elf.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "game/rsclib/rscmanifest.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct SETTINGS_TYPE {
  int pairs = 11;
  int extract_pairs = 21;
  int extract_batch = 100;
  std::string quillon = QUILLON_PROGRAM;
  std::string rsctool = RSCTOOL_PROGRAM;
  std::string dir = ".";
  bool quick = false;
  bool verbose = false;
  // Empty for all, else one of "changes", "extract", "import".
  std::string only;
};

bool wanted(const SETTINGS_TYPE& settings, const char* part) {
  return settings.only.empty() || settings.only == part;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "programs_bench: %s\n", what.c_str());
  std::exit(1);
}

struct RUN_TYPE {
  double seconds;
  long peak_kib;
};

// The children are started by a small process forked before the benchmark
// grows: a child's peak resident size counts the memory of the process it
// was forked from until its exec, so a child of the benchmark itself, which
// holds a 128 MB file in memory, would report that. The spawner forks each
// child, times it from fork to wait4, and sends back its figures.
struct REPLY_TYPE {
  double seconds;
  long peak_kib;
  int status;
};

int spawner_requests = -1;
int spawner_replies = -1;

bool read_all(int fd, void* buffer, size_t size) {
  char* at = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t got = read(fd, at, size);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool write_all(int fd, const void* buffer, size_t size) {
  const char* at = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t put = write(fd, at, size);
    if (put <= 0) return false;
    at += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// The spawner's loop, on fixed buffers: a request is its length, then the
// working directory and the arguments, each ending in a NUL.
[[noreturn]] void serve(int requests, int replies) {
  static char buffer[65536];
  static char* argv[256];
  for (;;) {
    uint32_t size = 0;
    if (!read_all(requests, &size, sizeof size) || size >= sizeof buffer ||
        !read_all(requests, buffer, size)) {
      _exit(0);
    }
    buffer[size] = '\0';
    int count = 0;
    for (char* at = buffer; at < buffer + size && count < 255;
         at += std::strlen(at) + 1) {
      argv[count++] = at;
    }
    argv[count] = nullptr;
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(argv[0]) != 0) _exit(127);
      int in = open("/dev/null", O_RDONLY);
      int out = open("/dev/null", O_WRONLY);
      int errors = open("bench-errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(errors, 2);
      execve(argv[1], argv + 1, environ);
      _exit(127);
    }
    REPLY_TYPE reply{0, 0, -1};
    rusage usage{};
    if (pid > 0 && wait4(pid, &reply.status, 0, &usage) == pid) {
      clock_gettime(CLOCK_MONOTONIC, &end);
      reply.seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                      static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
      reply.peak_kib = usage.ru_maxrss;
    }
    if (!write_all(replies, &reply, sizeof reply)) _exit(0);
  }
}

void start_spawner() {
  int requests[2], replies[2];
  if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0) {
    fail("cannot make the spawner's pipes");
  }
  pid_t pid = fork();
  if (pid < 0) fail("cannot fork the spawner");
  if (pid == 0) {
    close(requests[1]);
    close(replies[0]);
    serve(requests[0], replies[1]);
  }
  close(requests[0]);
  close(replies[1]);
  spawner_requests = requests[1];
  spawner_replies = replies[0];
}

// Runs a program to its end in the current directory, with no input and
// its output thrown away (its errors kept in bench-errors.txt), and fails
// unless it exits with `expected`.
RUN_TYPE run(const std::vector<std::string>& args, int expected) {
  std::string request = fs::current_path().string();
  request.push_back('\0');
  for (const std::string& arg : args) {
    request += arg;
    request.push_back('\0');
  }
  uint32_t size = static_cast<uint32_t>(request.size());
  REPLY_TYPE reply;
  if (!write_all(spawner_requests, &size, sizeof size) ||
      !write_all(spawner_requests, request.data(), size) ||
      !read_all(spawner_replies, &reply, sizeof reply)) {
    fail("the spawner is gone");
  }
  if (!WIFEXITED(reply.status) || WEXITSTATUS(reply.status) != expected) {
    std::string command;
    for (const std::string& arg : args) command += " " + arg;
    std::string errors = read_host_file("bench-errors.txt");
    fail("unexpected end (status " + std::to_string(reply.status) + ") of" +
         command + (errors.empty() ? "" : ":\n" + errors));
  }
  return {reply.seconds, reply.peak_kib};
}

struct SERIES_TYPE {
  explicit SERIES_TYPE(const char* series_name) : name(series_name) {}
  std::string name;
  std::vector<double> op;
  std::vector<double> floor;
  long peak_kib = 0;
  const char* floor_name = "durable copy";
  const char* goal = "";
};

void print_series(const SERIES_TYPE& series) {
  std::vector<double> ratios;
  for (size_t i = 0; i < series.op.size(); ++i) {
    ratios.push_back(series.op[i] / series.floor[i]);
  }
  auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf(
      "  %-9s %9.2f ms  %-12s %9.2f ms  ratio %5.3f [%5.3f..%5.3f] of %zu"
      "  peak RSS %6.2f MiB  %s\n",
      series.name.c_str(), bench_median(series.op) * 1e3, series.floor_name,
      bench_median(series.floor) * 1e3, bench_median(ratios), *low, *high,
      ratios.size(), static_cast<double>(series.peak_kib) / 1024.0,
      series.goal);
  std::fflush(stdout);
}

// One pair: the operation and its floor, the floor first in odd pairs.
bool print_pairs = false;

// Lets the file system finish what the last step left it to do, untimed,
// so that no step pays for another: freed blocks of a replaced file are
// given back (and discarded, on a disk mounted so) when the journal next
// commits, which would otherwise fall on whatever syncs next.
void settle() {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) fail("cannot sync the file system");
  close(fd);
}

template <typename OP, typename FLOOR>
void pair(SERIES_TYPE& series, int index, OP op, FLOOR floor) {
  RUN_TYPE run_of_op{};
  double floor_seconds = 0;
  settle();
  if (index % 2) {
    floor_seconds = floor();
    settle();
    run_of_op = op();
  } else {
    run_of_op = op();
    settle();
    floor_seconds = floor();
  }
  series.op.push_back(run_of_op.seconds);
  series.floor.push_back(floor_seconds);
  series.peak_kib = std::max(series.peak_kib, run_of_op.peak_kib);
  if (print_pairs) {
    std::printf("    %-9s pair %2d: %9.2f ms, %s %9.2f ms\n",
                series.name.c_str(), index, run_of_op.seconds * 1e3,
                series.floor_name, floor_seconds * 1e3);
  }
}

// Add, replace and delete, a round of each, as many rounds as pairs: the add
// puts a new text in, the replace swaps one text between two versions of the
// same size, the delete takes the added text out, so every round finds the
// file as the first did.
void measure_changes(const SETTINGS_TYPE& settings, const char* label,
                     int texts, size_t text_size, bool large) {
  std::vector<RSC_ENTRY_BYTES_TYPE> entries;
  for (int i = 0; i < texts; ++i) {
    // One short text for the extract, so that it measures the program, not
    // the size of what it writes.
    size_t size = i == 1001 ? 700 : text_size;
    entries.push_back({static_cast<int16_t>(i), bench_record_of(i, size)});
  }
  entries.push_back({9999, ""});
  std::string bytes = make_rsc_bytes(entries);
  fs::create_directories("arena2");
  bench_put_durably("arena2/text.rsc", bytes);
  write_host_file("add.txt",
                  bench_plain_text_of(1, std::min<size_t>(text_size, 63000)));
  write_host_file("replace-a.txt",
                  bench_plain_text_of(2, std::min<size_t>(text_size, 63000)));
  write_host_file("replace-b.txt",
                  bench_plain_text_of(3, std::min<size_t>(text_size, 63000)));
  write_host_file("small.txt", std::string(1024, 'x'));
  std::printf("%s: %.1f MB, %zu entries\n", label,
              static_cast<double>(bytes.size()) / 1e6, entries.size());

  const std::string& quillon = settings.quillon;
  auto copy = [] { return bench_durable_copy("arena2/text.rsc", "copy.rsc"); };
  SERIES_TYPE add("add"), replace("replace"), removal("delete");
  const char* rebuild_goal = large ? "goal <= 1.05 copies, RSS <= 4 MiB" : "";
  add.goal = replace.goal = removal.goal = rebuild_goal;
  // Text 1000 once replaced before the rounds, so that it has the length
  // both versions give it in every round.
  if (wanted(settings, "changes")) {
    run({quillon, "1000", "replace-b.txt", "/s", "/y"}, 1);
  }
  for (int i = 0; wanted(settings, "changes") && i < settings.pairs; ++i) {
    uintmax_t before = fs::file_size("arena2/text.rsc");
    pair(
        add, i,
        [&] {
          return run({quillon, "20000", "add.txt", "/s", "/y"}, 1);
        },
        copy);
    if (fs::file_size("arena2/text.rsc") <= before)
      fail("the add added nothing");
    const char* version = i % 2 ? "replace-b.txt" : "replace-a.txt";
    pair(
        replace, i,
        [&] {
          return run({quillon, "1000", version, "/s", "/y"}, 1);
        },
        copy);
    pair(
        removal, i,
        [&] {
          return run({quillon, "20000", "/d", "/y"}, 1);
        },
        copy);
    // The replaced text is as long in both versions, so the delete gives
    // back the length the add began with.
    if (fs::file_size("arena2/text.rsc") != before) {
      fail("the delete did not take out what the add put in");
    }
  }
  if (wanted(settings, "changes")) {
    print_series(add);
    print_series(replace);
    print_series(removal);
  }

  // Each sample is the mean of a batch of runs: one start takes well under
  // a millisecond, below what one clock reading of a busy machine tells.
  SERIES_TYPE extract("extract");
  extract.floor_name = "cat 1 KB";
  extract.goal = large ? "goal <= 1.1 cat, RSS <= 4 MiB" : "goal <= 1.1 cat";
  int batch = settings.extract_batch;
  for (int i = 0; wanted(settings, "extract") && i < settings.extract_pairs;
       ++i) {
    pair(
        extract, i,
        [&] {
          RUN_TYPE total{0, 0};
          for (int k = 0; k < batch; ++k) {
            RUN_TYPE one = run({quillon, "1001", "extracted.txt", "/y"}, 1);
            total.seconds += one.seconds / batch;
            total.peak_kib = std::max(total.peak_kib, one.peak_kib);
          }
          return total;
        },
        [&] {
          double total = 0;
          for (int k = 0; k < batch; ++k) {
            total += run({"/bin/cat", "small.txt"}, 0).seconds / batch;
          }
          return total;
        });
  }
  if (wanted(settings, "extract")) print_series(extract);
  fs::remove_all("arena2");
  fs::remove("copy.rsc");
}

// rsctool's import of 1,400 changed texts: the texts exported once, a second
// set with each of the 1,400 changed, imported in turns, so that every
// import changes 1,400 texts.
void measure_import(const SETTINGS_TYPE& settings, const char* label, int texts,
                    size_t text_size) {
  constexpr int changed = 1400;
  std::vector<RSC_ENTRY_BYTES_TYPE> entries;
  for (int i = 0; i < texts; ++i) {
    entries.push_back({static_cast<int16_t>(i), bench_record_of(i, text_size)});
  }
  entries.push_back({9999, ""});
  std::string bytes = make_rsc_bytes(entries);
  fs::create_directories("arena2");
  bench_put_durably("arena2/text.rsc", bytes);
  fs::create_directories("texts-a");
  run({settings.rsctool, "export", "texts-a", "--lossless"}, 0);
  // Without the export's checksums and index, so that each import takes its
  // directory's texts as they stand: otherwise the unedited set would keep
  // the texts the other set changed, and change nothing.
  std::string manifest = read_host_file("texts-a/manifest.txt");
  std::string plain_manifest;
  for (size_t at = 0; at < manifest.size();) {
    size_t end = manifest.find('\n', at);
    end = end == std::string::npos ? manifest.size() : end + 1;
    std::string line = manifest.substr(at, end - at);
    at = end;
    if (line.compare(0, 9, "exported ") == 0) continue;
    size_t txt = line.find(".txt ");
    if (txt != std::string::npos) line = line.substr(0, txt + 4) + "\r\n";
    plain_manifest += line;
  }
  write_host_file("texts-a/manifest.txt", plain_manifest);
  fs::copy("texts-a", "texts-b");
  for (int i = 0; i < std::min(changed, texts); ++i) {
    std::string name =
        "texts-b/" + export_file_name(static_cast<int16_t>(i), 1);
    std::string text = read_host_file(name);
    text.insert(0, 1, 'X');
    write_host_file(name, text);
  }
  std::printf("%s: %.1f MB, %zu entries, %d texts changed by each import\n",
              label, static_cast<double>(bytes.size()) / 1e6, entries.size(),
              std::min(changed, texts));
  SERIES_TYPE import("import");
  import.goal = text_size > 10000 ? "goal <= 1.3 copies" : "";
  for (int i = 0; i < settings.pairs; ++i) {
    const char* from = i % 2 ? "texts-a" : "texts-b";
    pair(
        import, i,
        [&] {
          return run({settings.rsctool, "import", from, "--yes"}, 0);
        },
        [] { return bench_durable_copy("arena2/text.rsc", "copy.rsc"); });
    // Each changed text is one byte longer in the second set: the import
    // did its work.
    uintmax_t expected =
        bytes.size() +
        static_cast<size_t>(i % 2 ? 0 : std::min(changed, texts));
    if (fs::file_size("arena2/text.rsc") != expected) {
      fail(std::string("the import of ") + from + " did not change " +
           std::to_string(std::min(changed, texts)) + " texts");
    }
  }
  print_series(import);
  fs::remove_all("arena2");
  fs::remove_all("texts-a");
  fs::remove_all("texts-b");
  fs::remove("copy.rsc");
}

// Whether the program has an interpreter, that is, is linked dynamically.
const char* linkage_of(const std::string& path) {
  std::string bytes = read_host_file(path);
  if (bytes.size() < sizeof(Elf64_Ehdr)) return "unknown";
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    size_t at = header.e_phoff + static_cast<size_t>(i) * header.e_phentsize;
    if (at + sizeof(Elf64_Phdr) > bytes.size()) return "unknown";
    Elf64_Phdr program;
    std::memcpy(&program, bytes.data() + at, sizeof program);
    if (program.p_type == PT_INTERP) return "dynamic";
  }
  return "static";
}

SETTINGS_TYPE parse(int argc, char** argv) {
  SETTINGS_TYPE settings;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--pairs") {
      settings.pairs = std::max(1, std::atoi(value().c_str()));
      settings.extract_pairs = std::max(settings.pairs, 21);
    } else if (arg == "--dir") {
      settings.dir = value();
    } else if (arg == "--quillon") {
      settings.quillon = value();
    } else if (arg == "--rsctool") {
      settings.rsctool = value();
    } else if (arg == "--only") {
      settings.only = value();
      if (settings.only != "changes" && settings.only != "extract" &&
          settings.only != "import") {
        fail("--only takes changes, extract or import");
      }
    } else if (arg == "--verbose") {
      settings.verbose = true;
    } else if (arg == "--quick") {
      settings.quick = true;
      settings.pairs = 3;
      settings.extract_pairs = 3;
      settings.extract_batch = 5;
    } else {
      fail("unknown argument " + arg +
           " (--pairs N, --dir DIR, --quillon PATH, --rsctool PATH, --only "
           "changes|extract|import, --verbose, --quick)");
    }
  }
  settings.quillon = fs::absolute(settings.quillon);
  settings.rsctool = fs::absolute(settings.rsctool);
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  start_spawner();
  SETTINGS_TYPE settings = parse(argc, argv);
  print_pairs = settings.verbose;
  fs::path start = fs::current_path();
  fs::path work =
      fs::path(settings.dir) / ("programs-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  fs::current_path(work);
  std::printf(
      "quillon %s (%s), rsctool %s (%s)\nfiles in %s; %d pairs, "
      "extract %d pairs of %d runs\n",
      settings.quillon.c_str(), linkage_of(settings.quillon),
      settings.rsctool.c_str(), linkage_of(settings.rsctool),
      fs::current_path().c_str(), settings.pairs, settings.extract_pairs,
      settings.extract_batch);
  int scale = settings.quick ? 16 : 1;
  if (wanted(settings, "changes") || wanted(settings, "extract")) {
    measure_changes(settings, "small file", 1400, 714, false);
    measure_changes(settings, "large file", 1996,
                    static_cast<size_t>(64000 / scale), true);
  }
  if (wanted(settings, "import")) {
    measure_import(settings, "small file", 1400, 714);
    measure_import(settings, "large import file", 1997,
                   static_cast<size_t>(50000 / scale));
  }
  fs::current_path(start);
  fs::remove_all(work);
  return 0;
}
