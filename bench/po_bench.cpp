// Importing a PO file of 1,400 translated texts against one durable copy of
// the resource file, on a file of about 1 MB and one of about 100 MB, with
// the reading of the PO file and the export of the template beside them.
// Prints its figures: `build/po_bench [ROUNDS]`. With `--keep` (or
// `--keep-small`) it only leaves the 100 MB (or 1 MB) case's files in the
// current directory (arena2/text.rsc, game.pot, de.po) for a profiler to run
// `rsctool po import de.po --yes` on.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "bench/bench_support.h"
#include "game/rsclib/rscporead.h"
#include "game/rsclib/rscpowrite.h"
#include "game/rsctool/rsctool.h"
#include "platform/pstream.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int translated_texts = 1400;
// Each figure is the median of this many runs, taken in turns.
int rounds = 5;

int run_quietly(const std::vector<std::string>& args) {
  std::string errors;
  set_rsctool_error_sink(&errors);
  MAIN_RUN_TYPE ran = run_main(rsctool_main, "rsctool", args);
  set_rsctool_error_sink(nullptr);
  if (!errors.empty()) std::fprintf(stderr, "%s", errors.c_str());
  return ran.status;
}

// A text of about size bytes with a line break now and then, a centred one
// and a byte of code page 437, as the game's texts have them.
std::string text_of(int i, size_t size) {
  std::string text = "\xFDText " + std::to_string(i) + ": ";
  while (text.size() + 1 < size) {
    text += static_cast<char>('a' +
                              (text.size() * 7 + static_cast<size_t>(i)) % 26);
    if (text.size() % 61 == 0) text += '\xFC';
    if (text.size() % 97 == 0) text += '\x82';
  }
  return text + '\xFE';
}

// The translation of a template: every letter of the first texts in
// capitals.
std::string translation_of(const std::string& pot) {
  PO_FILE_TYPE po;
  std::vector<RSC_FAULT_TYPE> errors;
  if (!parse_po(pot, po, errors)) return "";
  for (size_t k = 1; k <= static_cast<size_t>(translated_texts); ++k) {
    std::string text = po.entries[k].msgid.text;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '{') i = text.find('}', i);
      if (text[i] >= 'a' && text[i] <= 'z')
        text[i] = static_cast<char>(text[i] - 32);
    }
    po.entries[k].msgstr[0].text = text;
  }
  return write_po(po);
}

std::string resource_bytes(int entries, size_t text_size) {
  std::vector<RSC_ENTRY_BYTES_TYPE> texts;
  for (int i = 0; i + 1 < entries; ++i) {
    texts.push_back({static_cast<int16_t>(i), text_of(i, text_size)});
  }
  texts.push_back({30000, ""});
  return make_rsc_bytes(texts);
}

bool measure(int entries, size_t text_size) {
  TEMP_DIR_TYPE dir;
  std::string original = resource_bytes(entries, text_size);
  bench_put_durably("arena2/text.rsc", original);

  std::vector<double> exports;
  std::chrono::steady_clock::time_point start;
  for (int round = 0; round < rounds; ++round) {
    start = BENCH_CLOCK_TYPE::now();
    if (run_quietly({"po", "export", "game.pot", "--force"}) != 0) return false;
    exports.push_back(bench_seconds_since(start));
  }
  std::string translated = translation_of(read_host_file("game.pot"));
  if (translated.empty()) return false;
  write_host_file("de.po", translated);
  std::vector<RSC_FAULT_TYPE> errors;

  std::vector<double> parses;
  std::vector<double> copies;
  std::vector<double> imports;
  for (int round = 0; round < rounds; ++round) {
    start = BENCH_CLOCK_TYPE::now();
    PO_FILE_TYPE again;
    if (!parse_po(translated, again, errors)) return false;
    parses.push_back(bench_seconds_since(start));
    copies.push_back(bench_durable_copy("arena2/text.rsc", "copy.rsc"));
    bench_put_durably("arena2/text.rsc", original);
    std::remove("arena2/text.rsc.imported");
    start = BENCH_CLOCK_TYPE::now();
    if (run_quietly({"po", "import", "de.po", "--yes"}) != 0) return false;
    imports.push_back(bench_seconds_since(start));
  }
  double copy = bench_median(copies);
  double import = bench_median(imports);
  std::printf(
      "file of %.1f MB, %d entries; PO file of %.1f MB, %d texts "
      "translated:\n"
      "  one durable copy   %8.3f s   (median of %d, as each figure)\n"
      "  po import          %8.3f s   ratio %.2f to the copy (goal <= 1.3)\n"
      "    of it reading the PO file %.3f s\n"
      "  po export          %8.3f s   ratio %.2f to the copy\n",
      static_cast<double>(original.size()) / 1e6, entries,
      static_cast<double>(translated.size()) / 1e6, translated_texts, copy,
      rounds, import, import / copy, bench_median(parses),
      bench_median(exports), bench_median(exports) / copy);
  std::fflush(stdout);
  close_log_file();
  return true;
}

bool keep(bool small) {
  bench_put_durably("arena2/text.rsc", small ? resource_bytes(1401, 700)
                                             : resource_bytes(1998, 50000));
  if (run_quietly({"po", "export", "game.pot", "--force"}) != 0) return false;
  std::string translated = translation_of(read_host_file("game.pot"));
  write_host_file("de.po", translated);
  close_log_file();
  return !translated.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::string first = argc > 1 ? argv[1] : "";
  if (first == "--keep" || first == "--keep-small") {
    if (keep(first == "--keep-small")) return 0;
    std::fprintf(stderr, "the files could not be made\n");
    return 1;
  }
  if (!first.empty()) rounds = std::max(1, std::atoi(first.c_str()));
  bool ok = measure(1401, 700) && measure(1998, 50000);
  if (!ok) std::fprintf(stderr, "a step of the benchmark failed\n");
  return ok ? 0 : 1;
}
