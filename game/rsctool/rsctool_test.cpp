// list, verify and diff, and what every command of rsctool does alike: its
// log, its one open of the file, its usage errors and --file.

#include "game/rsctool/rsctool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/rsctool/rsctool_test.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

// Only a run that changes the file writes rsctool.log, unless --log asks.
TEST_F(Rsctool, OnlyARunThatChangesTheFileWritesTheLog) {
  put_rsc(small);
  disk.put_file("other.rsc", make_rsc_bytes(small));
  struct CASE_TYPE {
    std::vector<std::string> args;
    bool logged;
  };
  // The order matters: the lossless export fills "out", and the later import reads those unedited
  // files back, so it finds no change, asks no question and still exits 0.
  const CASE_TYPE cases[] = {
      {{"export", "out", "--lossless"}, false},
      {{"list"}, false},
      {{"verify"}, false},
      {{"diff", "other.rsc"}, false},
      {{"import", "out"}, false},  // nothing to change
      {{"verify", "--log"}, true},
      {{"--log", "list", "--json"}, true},
  };
  for (const CASE_TYPE& c : cases) {
    // A log left by the previous case would make the check below pass or fail for the wrong
    // reason, so each case starts without one.
    disk.remove("rsctool.log");
    RSCTOOL_RUN_TYPE ran = run_rsctool(c.args);
    EXPECT_EQ(0, ran.status) << c.args[0] << ran.err;
    EXPECT_EQ(c.logged, disk.exists("rsctool.log")) << c.args[0];
  }
  // From here one text really differs, so each import has something to write. The dry run and the
  // declined run must come before the accepted one: once "--yes" has put TWO into the resource
  // file, the same import would have nothing left to change.
  disk.put_file("out/00002.txt", "TWO\r\n");
  disk.remove("rsctool.log");
  ASSERT_EQ(0, run_rsctool({"import", "out", "--dry-run"}).status);
  EXPECT_FALSE(disk.exists("rsctool.log")) << "a dry run";
  // The "n" is the answer to the import's question. Declining counts as a failed run, status 1,
  // while the dry run above, which changes nothing either, exits 0.
  ASSERT_EQ(1, run_rsctool({"import", "out"}, "n").status);
  EXPECT_FALSE(disk.exists("rsctool.log")) << "a declined import";
  ASSERT_EQ(0, run_rsctool({"import", "out", "--yes"}).status);
  EXPECT_TRUE(contains(disk.bytes("rsctool.log"), backup_command));
}

// The lock, the index, the texts and the rebuild's copy all use the run's
// one open of the resource file.
TEST_F(Rsctool, EachRunOpensTheResourceFileOnce) {
  put_rsc(small);
  ASSERT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
  disk.put_file("out/00002.txt", "TWO\r\n");
  // The log's line for an open names the file in its DOS form, so this text is counted in the log
  // to count the opens. That is why each case below passes --log: list, verify and export would
  // otherwise write no log to look in.
  const std::string attempt = "Attempting to open file 'arena2\\text.rsc'";
  for (auto args : std::vector<std::vector<std::string>>{
           {"--log", "import", "out", "--yes"},
           {"--log", "export", "again"},
           {"--log", "list"},
           {"--log", "verify"}}) {
    disk.remove("rsctool.log");
    RSCTOOL_RUN_TYPE ran = run_rsctool(args);
    ASSERT_EQ(0, ran.status) << args[1] << ran.err;
    std::string log = disk.bytes("rsctool.log");
    size_t first = log.find(attempt);
    // This check has to stand beside the next one. If the line were absent, find and rfind would
    // both give npos and compare equal; with it present, equal positions mean that it occurs
    // exactly once.
    EXPECT_NE(std::string::npos, first) << args[1] << "\n" << log;
    EXPECT_EQ(first, log.rfind(attempt)) << args[1] << "\n" << log;
  }
  // Shows that the import really rebuilt the file, so its single open covered the copying of the
  // unchanged texts and not just a comparison.
  EXPECT_TRUE(contains(disk.bytes("arena2/text.rsc"), "TWO"));
}

// Damages a sound file in one way per case and expects verify to name each problem by entry, text
// index and byte. The byte is where the entry starts in the index, 2 + 6 x position, so entry 4 is
// reported at byte 26. Status is 1 for a damaged file and 0 for the sound one at the end.
TEST_F(Rsctool, VerifyReportsEveryProblemWithItsPosition) {
  // Overwrites bytes in place on its own copy: the patch replaces as many bytes as it holds, so
  // the length and all later offsets stay as they were and "sound" can be used again by the next
  // case.
  auto with = [](std::string bytes, size_t at, std::string patch) {
    bytes.replace(at, patch.size(), patch);
    return bytes;
  };
  // Six entries of 6 bytes follow the 2-byte header length, 2 + 36 = 38. The five texts with their
  // end bytes take 4 + 4 + 6 + 5 + 5 = 24 more, which gives 62, and the offsets are 38, 42, 46,
  // 52, 57 and 62 for the end marker.
  std::string sound = make_rsc_bytes(small);  // index to byte 38, 62 bytes
  std::vector<RSC_ENTRY_BYTES_TYPE> many;
  // One entry more than the limit of 1998, counting the last one, which serves as the end marker.
  // The texts are empty, so the number of entries is the only thing wrong.
  for (int i = 0; i < 1999; ++i) many.push_back({static_cast<int16_t>(i), ""});
  std::vector<RSC_ENTRY_BYTES_TYPE> duplicated = small;
  // Both repeats must be reported against entry 0, the first holder of the index, and not entry 4
  // against entry 3.
  duplicated[3].text_index = 1;
  duplicated[4].text_index = 1;
  // An entry is a 2-byte text index and then its offset, low byte first, so entry 2's offset
  // starts at 2 + 6 x 2 + 2 = 16; patching 0x2E to 0x20 there turns 46 into 32. Header bytes F2 00
  // give 242, which is 2 + 6 x 40, hence 40 entries. Cutting 3 bytes leaves 59, which puts both
  // the last text's end and the marker's offset, 62, outside. Strings holding a zero byte are
  // built with an explicit length, or they would end at it.
  struct {
    const char* label;
    std::string bytes;
    std::vector<std::string> says;
  } cases[] = {
      {"header length",
       with(sound, 0, std::string("\x25\x00", 2)),
       {"header, byte 0: header length 37 is not 2 + 6 x N"}},
      {"index past the end",
       std::string("\xF2\x00\x01\x00\x08\x00\x00\x00", 8),
       {"header, byte 0: the index of 40 entries ends at byte 242, past the "
        "end of the file (8 bytes)",
        "entry 0 (text index 1), byte 2: its text starts at byte 8, inside "
        "the index, which ends at byte 242"}},
      {"offsets decrease",
       with(sound, 2 + 6 * 2 + 2, std::string("\x20", 1)),
       {"entry 2 (text index 3), byte 14: offset 32 is below the previous "
        "entry's 42"}},
      {"text past the end",
       sound.substr(0, sound.size() - 3),
       {"entry 4 (text index 5), byte 26: its text, bytes 57 to 62, reaches "
        "past the end of the file (59 bytes)",
        "entry 5 (text index 9), byte 32: the end marker's offset 62 lies "
        "past the end of the file (59 bytes)"}},
      {"data behind the end marker",
       sound + "junk",
       {"entry 5 (text index 9), byte 32: 4 bytes of data lie behind the end "
        "marker's offset 62"}},
      {"duplicates",
       make_rsc_bytes(duplicated),
       {"entry 3 (text index 1), byte 20: text index 1 is also entry 0's",
        "entry 4 (text index 1), byte 26: text index 1 is also entry 0's"}},
      {"too many entries",
       make_rsc_bytes(many),
       {"header, byte 0: the index holds 1999 entries, more than the 1998"}},
      {"first text inside the index",
       with(sound, 4, std::string("\x10", 1)),
       {"entry 0 (text index 1), byte 2: its text starts at byte 16, inside "
        "the index, which ends at byte 38"}},
      {"text too long",
       make_rsc_bytes({{1, std::string(65536, 'x')}, {2, ""}}),
       {"entry 0 (text index 1), byte 2: its text is 65536 bytes long"}},
      {"empty index",
       std::string("\x02\x00", 2),
       {"header, byte 0: the index holds no entries"}},
      {"too short",
       std::string("\x02", 1),
       {"header, byte 0: the file has only 1 of the 2 bytes"}},
  };
  for (const auto& c : cases) {
    disk.put_file(rsc_path, c.bytes);
    RSCTOOL_RUN_TYPE verified = run_rsctool({"verify"});
    EXPECT_EQ(1, verified.status) << c.label;
    for (const std::string& says : c.says) {
      EXPECT_TRUE(contains(verified.out, "arena2\\text.rsc: " + says))
          << c.label << ":\n"
          << verified.out;
    }
    // The count guards against follow-on reports. In the "offsets decrease" case the offset 32
    // also lies inside the index, which ends at 38, yet only the decrease may be reported.
    EXPECT_TRUE(
        contains(verified.out, std::to_string(c.says.size()) + " problem"))
        << c.label << ":\n"
        << verified.out;
  }
  disk.put_file(rsc_path, sound);
  RSCTOOL_RUN_TYPE verified = run_rsctool({"verify"});
  EXPECT_EQ(0, verified.status);
  EXPECT_EQ("arena2\\text.rsc: sound: 6 entries, 62 bytes\n", verified.out);
}

// Some 2.4 MB of texts make reading the file whole stand out in the number of reads. Verify may
// use 2 reads however many texts there are; list may add one for each of the 40 texts, which makes
// 42.
TEST_F(Rsctool, VerifyAndListReadOnlyTheIndexAndTheStartsOfTexts) {
  std::vector<RSC_ENTRY_BYTES_TYPE> big;
  for (int i = 0; i < 40; ++i) {
    big.push_back({static_cast<int16_t>(i), std::string(60000, 'b') + "\xFE"});
  }
  big.push_back({99, ""});
  put_rsc(big);
  // The disk's counter also includes earlier reads, so the test compares differences.
  int before = disk.calls(FAKE_DISK_TYPE::READ);
  EXPECT_EQ(0, run_rsctool({"verify"}).status);
  EXPECT_LE(disk.calls(FAKE_DISK_TYPE::READ) - before, 2);
  before = disk.calls(FAKE_DISK_TYPE::READ);
  RSCTOOL_RUN_TYPE listed = run_rsctool({"list"});
  EXPECT_EQ(0, listed.status);
  EXPECT_LE(disk.calls(FAKE_DISK_TYPE::READ) - before, 42)
      << "one buffer per text at most";
}

// Pins the exact layout of both listings. Four entries put the first text at 2 + 4 x 6 = 26. The
// size counts the closing \xFE although it is not shown: Hello, \xFC, World and \xFE make 12. The
// empty text -2 has size 0 and shares offset 38 with the entry after it. A start is cut after 40
// characters, where \x84 counts as one.
TEST_F(Rsctool, ListShowsEveryEntryAndTheEndMarker) {
  put_rsc({{1, "Hello\xFCWorld\xFE"},
           {-2, ""},
           {3,
            "\x84"
            "long text that goes on and on beyond forty characters\xFE"},
           {9, ""}});
  RSCTOOL_RUN_TYPE listed = run_rsctool({"list"});
  EXPECT_EQ(0, listed.status);
  EXPECT_EQ(
      "position   index      offset      size  text\n"
      "       0       1          26        12  Hello\\nWorld\n"
      "       1      -2          38         0  \n"
      "       2       3          38        55  \\x84long text that goes on and "
      "on beyond fo...\n"
      "       3       9          93         -  (end marker)\n",
      listed.out);
  // With a charset given, byte 0x84 is decoded as cp437 and written as UTF-8 instead of as an
  // escape. The JSON start is cut at the same 40 characters but carries no dots, and the end
  // marker has null for size and start, which keeps it apart from an empty text.
  RSCTOOL_RUN_TYPE json = run_rsctool({"list", "--json", "--charset", "cp437"});
  EXPECT_EQ(0, json.status);
  EXPECT_EQ(
      "[\n"
      "  {\"position\": 0, \"text_index\": 1, \"offset\": 26, \"size\": 12, "
      "\"end_marker\": false, \"start\": \"Hello\\nWorld\"},\n"
      "  {\"position\": 1, \"text_index\": -2, \"offset\": 38, \"size\": 0, "
      "\"end_marker\": false, \"start\": \"\"},\n"
      "  {\"position\": 2, \"text_index\": 3, \"offset\": 38, \"size\": 55, "
      "\"end_marker\": false, \"start\": \"\xC3\xA4long text that goes on and "
      "on beyond fo\"},\n"
      "  {\"position\": 3, \"text_index\": 9, \"offset\": 93, \"size\": null, "
      "\"end_marker\": true, \"start\": null}\n"
      "]\n",
      json.out);
}

// Texts are matched by text index, not by position: 4 and 5 sit elsewhere in the other file and
// are not reported. The end markers are compared on a line of their own. Status 0 means the same,
// 1 different and 2 that no comparison was possible.
TEST_F(Rsctool, DiffListsDifferingAndOneSidedTexts) {
  put_rsc(small);
  disk.put_file("other.rsc", make_rsc_bytes({{1, "one\xFE"},
                                             {2, "TWO\xFE"},
                                             {4, "four\xFE"},
                                             {6, "six\xFE"},
                                             {5, "five\xFE"},
                                             {8, ""}}));
  RSCTOOL_RUN_TYPE compared = run_rsctool({"diff", "other.rsc"});
  EXPECT_EQ(1, compared.status);
  EXPECT_EQ(
      "2: texts differ\n"
      "3: only in arena2\\text.rsc\n"
      "6: only in other.rsc\n"
      "end marker: 9 in arena2\\text.rsc, 8 in other.rsc\n",
      compared.out);
  disk.put_file("same.rsc", make_rsc_bytes(small));
  RSCTOOL_RUN_TYPE same = run_rsctool({"diff", "same.rsc"});
  EXPECT_EQ(0, same.status);
  EXPECT_EQ("arena2\\text.rsc and same.rsc hold the same texts\n", same.out);
  RSCTOOL_RUN_TYPE missing = run_rsctool({"diff", "none.rsc"});
  EXPECT_EQ(2, missing.status) << "a file it cannot read is no answer";
  EXPECT_EQ(
      "rsctool: none.rsc: cannot read the index: File not open or was "
      "not found\n",
      missing.err);
}

TEST_F(Rsctool, UsageErrorsExitTwoAndTouchNothing) {
  put_rsc(small);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frob"},
      {"list", "--bogus"},
      {"list", "--dry-run"},
      {"verify", "--json"},
      {"export"},
      {"export", "a", "b"},
      {"export", "out", "--charset", "utf8"},
      {"export", "out", "--charset"},
      {"import", "out", "--lossless"},
      {"diff"},
      {"--file"},
  };
  for (const auto& args : cases) {
    // The label is joined from the arguments because the first case has none, so args[0] could not
    // be used as elsewhere.
    std::string label;
    for (const auto& arg : args) label += arg + " ";
    RSCTOOL_RUN_TYPE refused = run_rsctool(args);
    EXPECT_EQ(2, refused.status) << label;
    EXPECT_EQ("", refused.out) << label;
    EXPECT_EQ(0u, refused.err.find("rsctool: ")) << label << refused.err;
    EXPECT_TRUE(contains(refused.err, "rsctool --help")) << label;
  }
  EXPECT_FALSE(disk.exists("rsctool.log"));
  // Comparing the whole list of names also catches a directory such as "a" or "b" made by a
  // refused export, or a backup beside the resource file.
  EXPECT_EQ(std::vector<std::string>({"arena2", "arena2/text.rsc", "out"}),
            disk.names());
  // Help is given even though DIR is missing, so --help has to be recognised before the arguments
  // are checked for completeness.
  RSCTOOL_RUN_TYPE help = run_rsctool({"import", "--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("Usage: rsctool [--file PATH] import DIR"));
  EXPECT_EQ(0, run_rsctool({"--help"}).status);
  RSCTOOL_RUN_TYPE version = run_rsctool({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("rsctool (Quillon) 0.2b\n", version.out);
}

// The DOS path finds the file despite its different case and separators, and messages repeat it as
// it was typed. The option works before or after the command, and as two arguments or joined by
// "=".
TEST_F(Rsctool, FileOptionNamesAnotherFileAsADosPath) {
  disk.put_file("Data/Other.RSC", make_rsc_bytes(small));
  RSCTOOL_RUN_TYPE verified =
      run_rsctool({"verify", "--file", "data\\other.rsc"});
  EXPECT_EQ(0, verified.status) << verified.err;
  EXPECT_EQ("data\\other.rsc: sound: 6 entries, 62 bytes\n", verified.out);
  RSCTOOL_RUN_TYPE missing = run_rsctool({"--file=none.rsc", "list"});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("rsctool: none.rsc: File not open or was not found\n", missing.err);
  RSCTOOL_RUN_TYPE no_dir =
      run_rsctool({"--file", "data\\other.rsc", "export", "nodir"});
  EXPECT_EQ(0, no_dir.status) << no_dir.err;
  EXPECT_TRUE(disk.exists("nodir/manifest.txt")) << "a missing one is made";
  // An export makes only the last directory of its path: "nodir" above is created, but here the
  // parent "none" does not exist either, so the run fails with status 1.
  RSCTOOL_RUN_TYPE no_parent =
      run_rsctool({"--file", "data\\other.rsc", "export", "none\\nodir"});
  EXPECT_EQ(1, no_parent.status);
  EXPECT_EQ("rsctool: none\\nodir: cannot be created\n", no_parent.err);
}

// ---- The real program, on the real disk ----------------------------------

}  // namespace
