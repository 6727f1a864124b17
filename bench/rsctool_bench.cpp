// The import's cost against one durable copy of the file, and against one
// rebuild per text as the one-text tool makes them, and a replace of 1,400
// texts against 1.5 durable copies and a find of its pattern, and a dry
// run of a replace that changes every line, on a file of about 1 MB and one
// of about 100 MB. Prints its figures:
// `build/rsctool_bench`, or `build/rsctool_bench --small` for the 1 MB file
// alone.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "bench/bench_support.h"
#include "game/COMMON/mernfile1.h"
#include "game/COMMON/rscbuild.h"
#include "game/rsclib/rscmanifest.h"
#include "game/rsctool/rsctool.h"
#include "platform/pstream.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int changed_texts = 1400;

int run_quietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string program = "rsctool";
  argv.push_back(program.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string errors;
  set_rsctool_error_sink(&errors);
  OUTPUT_CAPTURE_TYPE output;
  int status = rsctool_main(static_cast<int>(args.size()) + 1, argv.data());
  set_rsctool_error_sink(nullptr);
  if (!errors.empty()) std::fprintf(stderr, "%s", errors.c_str());
  return status;
}

std::string text_of(int i, size_t size) {
  std::string text = "Text " + std::to_string(i) + ": ";
  while (text.size() + 1 < size) {
    text += static_cast<char>('a' +
                              (text.size() * 7 + static_cast<size_t>(i)) % 26);
    if (text.size() % 61 == 0) text += '\xFC';
  }
  return text + '\xFE';
}

// The text with one letter more in front. Built by appending: GCC 12 warns
// of a false overlap (-Wrestrict) when a short literal is put before or
// into a string at -O3.
std::string changed_text(const std::string& text) {
  std::string changed;
  changed.reserve(text.size() + 1);
  changed.push_back('X');
  changed.append(text);
  return changed;
}

bool measure(int entries, size_t text_size, int single_runs) {
  TEMP_DIR_TYPE dir;
  std::vector<RSC_ENTRY_BYTES_TYPE> texts;
  for (int i = 0; i + 1 < entries; ++i) {
    texts.push_back({static_cast<int16_t>(i), text_of(i, text_size)});
  }
  texts.push_back({30000, ""});
  std::string original = make_rsc_bytes(texts);
  bench_put_durably("arena2/text.rsc", original);
  if (run_quietly({"export", ".", "--lossless", "--force"}) != 0) return false;
  std::vector<std::string> records;
  for (int i = 0; i < changed_texts; ++i) {
    std::string name = export_file_name(static_cast<int16_t>(i), 1);
    write_host_file(name, changed_text(read_host_file(name)));
    records.push_back(changed_text(texts[static_cast<size_t>(i)].text));
  }
  // The median of a few runs of each, taken in turns, so that neither one
  // slow sync nor one lucky one decides.
  constexpr int rounds = 5;
  std::vector<double> copies;
  std::vector<double> imports;
  std::chrono::steady_clock::time_point start;
  for (int round = 0; round < rounds; ++round) {
    copies.push_back(bench_durable_copy("arena2/text.rsc", "copy.rsc"));
    bench_put_durably("arena2/text.rsc", original);
    start = BENCH_CLOCK_TYPE::now();
    if (run_quietly({"import", ".", "--yes"}) != 0) return false;
    imports.push_back(bench_seconds_since(start));
  }
  double copy = bench_median(copies);
  double import = bench_median(imports);

  // A replace that touches the texts 0 to 1399 and no other, against a
  // find of the same pattern and the durable copies.
  const std::string pattern = "^Text ([0-9]{1,3}|1[0-3][0-9]{2}):";
  std::vector<double> finds;
  std::vector<double> replaces;
  for (int round = 0; round < rounds; ++round) {
    bench_put_durably("arena2/text.rsc", original);
    start = BENCH_CLOCK_TYPE::now();
    if (run_quietly({"find", pattern, "--regex"}) != 0) return false;
    finds.push_back(bench_seconds_since(start));
    start = BENCH_CLOCK_TYPE::now();
    if (run_quietly({"replace", pattern, "Entry \\1:", "--regex", "--yes"}) !=
        0) {
      return false;
    }
    replaces.push_back(bench_seconds_since(start));
  }
  double find = bench_median(finds);
  double replace = bench_median(replaces);

  // A dry run of a replace that changes every line of every text (each
  // line holds every letter), whose plan is nothing but diffs.
  bench_put_durably("arena2/text.rsc", original);
  start = BENCH_CLOCK_TYPE::now();
  if (run_quietly({"replace", "e", "E", "--dry-run"}) != 0) return false;
  double every_line = bench_seconds_since(start);

  // The engine alone, with and without its backup copy, for the share of
  // the import that is its own.
  double engine[2] = {0, 0};
  for (int backup = 0; backup < 2; ++backup) {
    bench_put_durably("arena2/text.rsc", original);
    RSC_TYPE direct;
    if (!direct.read_header("arena2\\text.rsc")) return false;
    std::vector<RSC_CHANGE_TYPE> changes;
    for (int i = 0; i < changed_texts; ++i) {
      const std::string& record = records[static_cast<size_t>(i)];
      changes.push_back({static_cast<int16_t>(i), record.data(),
                         static_cast<uint32_t>(record.size())});
    }
    RSC_REBUILD_OPTIONS_TYPE options;
    options.backup = backup == 1;
    start = BENCH_CLOCK_TYPE::now();
    if (!rsc_rebuild(direct, "arena2\\text.rsc", changes.data(), changed_texts,
                     options)) {
      return false;
    }
    engine[backup] = bench_seconds_since(start);
  }

  // The same texts one rebuild each, as that many runs of the one-text tool
  // make them; on a large file only a few, scaled up.
  bench_put_durably("arena2/text.rsc", original);
  RSC_TYPE rsc;
  start = BENCH_CLOCK_TYPE::now();
  for (int i = 0; i < single_runs; ++i) {
    if (!rsc.read_header("arena2\\text.rsc") ||
        !rsc.add_record("arena2\\text.rsc", static_cast<int16_t>(i),
                        records[static_cast<size_t>(i)].c_str(), TRUE)) {
      return false;
    }
  }
  double singles = bench_seconds_since(start) * changed_texts / single_runs;

  // A directory of one file per text against one PO file of them all,
  // each into a place of its own.
  bench_put_durably("arena2/text.rsc", original);
  start = BENCH_CLOCK_TYPE::now();
  if (run_quietly({"export", "texts"}) != 0) return false;
  double directory_export = bench_seconds_since(start);
  start = BENCH_CLOCK_TYPE::now();
  if (run_quietly({"po", "export", "game.pot"}) != 0) return false;
  double po_export = bench_seconds_since(start);

  start = BENCH_CLOCK_TYPE::now();
  if (run_quietly({"verify"}) != 0) return false;
  double verify = bench_seconds_since(start);
  start = BENCH_CLOCK_TYPE::now();
  if (run_quietly({"list"}) != 0) return false;
  double list = bench_seconds_since(start);

  std::printf(
      "file of %.1f MB, %d entries, %d texts changed:\n"
      "  one durable copy   %8.3f s   (median of %d, as the import)\n"
      "  import             %8.3f s   ratio %.2f to the copy (goal <= 1.3)\n"
      "    of it the rebuild %7.3f s, %.3f s without its backup copy\n"
      "  %d single rebuilds %8.3f s%s   import is %.4f of them\n"
      "  verify             %8.3f s\n"
      "  list               %8.3f s\n"
      "  find of a pattern  %8.3f s\n"
      "  replace, %d texts %8.3f s   ratio %.2f to 1.5 copies and the find "
      "(goal <= 1)\n"
      "  dry run, every line changed %5.3f s\n"
      "  export to a directory %5.3f s   ratio %.2f to po export, %.3f s "
      "(goal <= 3)\n",
      static_cast<double>(original.size()) / 1e6, entries, changed_texts, copy,
      rounds, import, import / copy, engine[1], engine[0], changed_texts,
      singles, single_runs < changed_texts ? " (scaled)" : "", import / singles,
      verify, list, find, changed_texts, replace, replace / (1.5 * copy + find),
      every_line, directory_export, directory_export / po_export, po_export);
  std::fflush(stdout);
  close_log_file();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
  bool ok =
      measure(1401, 700, changed_texts) && (small || measure(1998, 50000, 5));
  if (!ok) std::fprintf(stderr, "a step of the benchmark failed\n");
  return ok ? 0 : 1;
}
