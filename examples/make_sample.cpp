// Writes the project's own sample text resource file: invented texts that
// show every shape a real file has (line breaks, a centred break, an empty
// text, a filler byte, the end marker) without any game data.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/filebytes.h"

namespace {

// Line break and end code of the encoding.
const std::string br = "\xFC";
const std::string end = "\xFE";

std::vector<RSC_ENTRY_BYTES_TYPE> sample_entries() {
  std::vector<RSC_ENTRY_BYTES_TYPE> entries = {
      {1001, "Welcome, traveller." + br + "The road is long." + end},
      {1002, "The lantern flickers." + end},
      {1003, "" + end},
      {1004, "Gate closed." + br + "Come back at dawn." + br + end},
      {1005,
       "\xFD"
       "A title, centred"
       "\xFD"
       "and its line" +
           end},
      {1006, "Filler\xFF byte inside" + end},
      {1265, "A text to delete: try  quillon 1265 /d" + end},
      {2000, "Merchant: Fine wares, fair prices!" + end},
      {2001, "Merchant: Come again." + end},
      {2002, "Guard: Halt! Who goes there?" + end},
      {2003, "Guard: Move along." + end},
      {3000, "Chapter One" + br + br + "It was raining again." + end},
      {3001, "Chapter Two" + br + br + "The river had risen." + end},
      {8775, "This is text 8775." + br + "Extract it with:" + br +
                 "  quillon 8775 newtext.txt" + end},
      {-2, "A negative text index." + end},
  };
  // A few dozen more, short and numbered, so the file looks like a real one.
  for (int i = 0; i < 30; ++i) {
    std::string number = std::to_string(i + 1);
    entries.push_back(
        {static_cast<int16_t>(4000 + i),
         "Note " + number + br + "written on page " + number + "." + end});
  }
  entries.push_back({9000, "Second to last." + end});
  entries.push_back({9999, ""});  // the end marker: no text of its own
  return entries;
}

const char usage[] =
    "usage: make_sample OUTPUT\n"
    "Writes the project's sample text resource file to OUTPUT.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(usage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // An option it does not take is refused rather than taken as the name of
  // the file to write; "-" is no file name here either.
  if (argc != 2 || argv[1][0] == '-') {
    if (argc == 2)
      std::fprintf(stderr, "make_sample: unknown option %s\n", argv[1]);
    std::fputs(usage, stderr);
    return 2;
  }
  std::string out = make_rsc_bytes(sample_entries());
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) return 1;
  bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  ok = std::fclose(file) == 0 && ok;
  return ok ? 0 : 1;
}
