// The directory round trip as a translator lives it: export, edit, another
// tool changes the resource file meanwhile, import. Nothing is lost and
// nothing reverted.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/rsctool/rsctool.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

// Given with a slash to the disk, while the program's messages print the same file as
// arena2\text.rsc.
const char* const rsc_path = "arena2/text.rsc";

// Byte 0xFD centres, 0xFC breaks a line, 0xFE ends a text, and the empty entry 9 is the end
// marker. Text 4 is the one with codes inside. Its literal is split after \xFD because the "f" of
// "four" is a hex digit and would be read as part of the escape.
const std::vector<RSC_ENTRY_BYTES_TYPE> texts = {
    {1, "one\xFE"},
    {2, "two\xFE"},
    {3, "three\xFE"},
    {4,
     "\xFD"
     "four\xFC"
     "lines\xFE"},
    {5, "five\xFE"},
    {9, ""},
};

// Gives each test a fake disk with the texts above. The tests play the translator by writing into
// the exported directory, and the other tool by writing a new resource file.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { disk.put_file(rsc_path, make_rsc_bytes(texts)); }
  // Runs before the members are destroyed, so the log is closed while the fake disk is still
  // there.
  void TearDown() override { close_log_file(); }

  // The resource file as another tool leaves it: texts replaced by position.
  void change_file(const std::vector<std::pair<size_t, std::string>>& changes) {
    // Starts from the original texts and not from what is on the disk, so a second call drops the
    // changes of the first. The number is a place in the list, not a text index: 0 is text 1 and 3
    // is text 4.
    std::vector<RSC_ENTRY_BYTES_TYPE> now = texts;
    for (const auto& [position, text] : changes) now[position].text = text;
    disk.put_file(rsc_path, make_rsc_bytes(now));
  }

  FAKE_DISK_TYPE disk;
  // Declared after disk so that it goes first. It keeps the address of disk, so a test that wants
  // an empty disk assigns to the member and leaves this pointer valid.
  OPS_SWAP_TYPE swap{&disk};
};

// Text 1 changed in the file only, 2 in the directory only, 3 on both
// sides, in either form.
TEST_F(RoundTrip, ComparesThreeWaysAndNeverRevertsTheFile) {
  for (bool lossless : {true, false}) {
    SCOPED_TRACE(lossless ? "lossless" : "plain");
    // The second form starts on an empty disk, without the directory exported by the first.
    disk = FAKE_DISK_TYPE();
    disk.put_file(rsc_path, make_rsc_bytes(texts));
    std::vector<std::string> export_args = {"export", "out"};
    if (lossless) export_args.push_back("--lossless");
    ASSERT_EQ(0, run_rsctool(export_args).status);
    change_file({{0, "ONE by quillon\xFE"},
                 {2, "THREE by quillon\xFE"},
                 {3,
                  "\xFD"
                  "FOUR\xFC"
                  "lines\xFE"}});
    // Kept to check that a refused import and a dry run leave these bytes, and to put them back
    // before the last import.
    std::string changed = disk.bytes(rsc_path);
    // A plain file's last line end would be a line break of the text.
    disk.put_file("out/00002.txt", lossless ? "TWO\n" : "TWO");
    // The lossless file ends in CR LF here and in LF for text 2; both endings are accepted.
    disk.put_file("out/00003.txt",
                  lossless ? "THREE edited\r\n" : "THREE edited");

    // One conflict stops the whole import, so the harmless edit of text 2 is not written either.
    RSCTOOL_RUN_TYPE refused = run_rsctool({"import", "out", "--yes"});
    EXPECT_EQ(1, refused.status);
    EXPECT_TRUE(contains(refused.err,
                         "out/00001.txt: text 1 was changed in "
                         "arena2\\text.rsc since the export and its file was "
                         "not; the file's text is kept"))
        << refused.err;
    // A plain file does not show the centre code of text 4, and that difference alone must not
    // count as a translator's edit, which would turn the text into a conflict.
    EXPECT_TRUE(contains(refused.err, "out/00004.txt: text 4 was changed"))
        << "its codes are no edit of the plain file";
    EXPECT_TRUE(contains(refused.err,
                         "out/00003.txt: text 3: conflict: changed in "
                         "arena2\\text.rsc since the export, and edited in "
                         "the directory"))
        << refused.err;
    EXPECT_TRUE(contains(refused.err, "1 conflict; nothing changed"));
    EXPECT_EQ(changed, disk.bytes(rsc_path));
    // A dry run shows the whole plan beside the conflict, and --show both
    // sides of it.
    RSCTOOL_RUN_TYPE shown =
        run_rsctool({"import", "out", "--dry-run", "--show"});
    // A dry run fails on an open conflict as the real import does, though it prints the plan.
    EXPECT_EQ(1, shown.status);
    // The removed side is the text as it now is in the resource file, not as it was at the export.
    EXPECT_TRUE(contains(shown.out, "-THREE by quillon\n+THREE edited\n"))
        << shown.out;
    EXPECT_TRUE(contains(shown.out, "  changed        2  00002.txt\n"))
        << shown.out;
    EXPECT_TRUE(contains(shown.out,
                         "The plan keeps the file's text for the 1 text in "
                         "conflict.\n"))
        << shown.out;
    EXPECT_TRUE(contains(shown.err, "1 conflict; nothing changed"))
        << shown.err;
    EXPECT_EQ(changed, disk.bytes(rsc_path));

    RSCTOOL_RUN_TYPE kept =
        run_rsctool({"import", "out", "--yes", "--on-conflict=keep"});
    EXPECT_EQ(0, kept.status) << kept.err;
    // Text 2 is the one changed. The 4 unchanged are texts 1, 3, 4 and 5, of which 1, 3 and 4
    // differ from the export because the file changed.
    EXPECT_TRUE(contains(kept.out,
                         "1 changed, 0 added, 0 removed, 4 "
                         "unchanged (3 of them kept as changed in "
                         "the file)"))
        << kept.out;
    std::vector<RSC_ENTRY_BYTES_TYPE> wanted = texts;
    wanted[0].text = "ONE by quillon\xFE";
    wanted[1].text = "TWO\xFE";
    wanted[2].text = "THREE by quillon\xFE";
    wanted[3].text =
        "\xFD"
        "FOUR\xFC"
        "lines\xFE";
    EXPECT_EQ(make_rsc_bytes(wanted), disk.bytes(rsc_path));

    // The import before this one rebuilt the file, so the conflict is set up again.
    disk.put_file(rsc_path, changed);
    RSCTOOL_RUN_TYPE replaced =
        run_rsctool({"import", "out", "--yes", "--on-conflict", "replace"});
    EXPECT_EQ(0, replaced.status) << replaced.err;
    // Replacing settles the conflict in text 3 and nothing more: texts 1 and 4 keep the file's
    // changes, since their directory files were not edited.
    wanted[2].text = "THREE edited\xFE";
    EXPECT_EQ(make_rsc_bytes(wanted), disk.bytes(rsc_path));
  }
}

// Texts added to or removed from the resource file since the export stay
// so; a line deleted from the manifest still removes its text.
TEST_F(RoundTrip, KeepsTextsAddedOrRemovedInTheFileSinceTheExport) {
  ASSERT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
  std::vector<RSC_ENTRY_BYTES_TYPE> now = texts;
  now.erase(now.begin() + 1);                     // 2 removed by another tool
  // The list is now 1, 3, 7, 4, 5 and the end marker.
  now.insert(now.begin() + 2, {7, "seven\xFE"});  // 7 added behind 3
  disk.put_file(rsc_path, make_rsc_bytes(now));
  std::string manifest = disk.bytes("out/manifest.txt");
  // The leading newline ties the match to the start of a line. The erase starts behind it and runs
  // through the line's own newline: with line at 40 and the next newline at 60, it removes the 20
  // characters from 41 to 60.
  size_t line = manifest.find("\n5 00005.txt");
  manifest.erase(line + 1, manifest.find('\n', line + 1) - line);
  disk.put_file("out/manifest.txt", manifest);  // the translator removes 5
  disk.put_file("out/00001.txt", "ONE\n");

  RSCTOOL_RUN_TYPE ran = run_rsctool({"import", "out", "--yes"});
  // Each text was changed on one side at most, so there is no conflict and no option is needed.
  EXPECT_EQ(0, ran.status) << ran.err;
  EXPECT_TRUE(contains(ran.err,
                       "out/00002.txt: text 2 was removed from "
                       "arena2\\text.rsc since the export; it is not put "
                       "back"))
      << ran.err;
  EXPECT_TRUE(contains(ran.err,
                       "text 7 was added to arena2\\text.rsc since "
                       "the export; it is kept"))
      << ran.err;
  // The line for text 2 is still in the manifest, so its file must not be reported as a stray one
  // as well.
  EXPECT_FALSE(contains(ran.err, "00002.txt is not in the manifest"))
      << ran.err;
  // Text 7 keeps its place between 3 and 4, although the manifest does not know it.
  EXPECT_EQ(make_rsc_bytes({{1, "ONE\xFE"},
                            {3, "three\xFE"},
                            {7, "seven\xFE"},
                            {4, texts[3].text},
                            {9, ""}}),
            disk.bytes(rsc_path));

  // A text removed from the file but edited in the directory conflicts.
  disk = FAKE_DISK_TYPE();
  // Begins again from the export, as the disk was just emptied.
  disk.put_file(rsc_path, make_rsc_bytes(texts));
  ASSERT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
  now = texts;
  now.erase(now.begin() + 1);
  std::string removed = make_rsc_bytes(now);
  disk.put_file(rsc_path, removed);
  disk.put_file("out/00002.txt", "TWO\n");
  RSCTOOL_RUN_TYPE refused = run_rsctool({"import", "out", "--yes"});
  EXPECT_EQ(1, refused.status);
  EXPECT_TRUE(contains(refused.err,
                       "out/00002.txt: text 2: conflict: removed from "
                       "arena2\\text.rsc since the export, and edited in the "
                       "directory"))
      << refused.err;
  EXPECT_EQ(removed, disk.bytes(rsc_path));
  // Taking the directory's side brings the removed text back, at its old place between 1 and 3.
  RSCTOOL_RUN_TYPE put_back =
      run_rsctool({"import", "out", "--yes", "--on-conflict", "replace"});
  EXPECT_EQ(0, put_back.status) << put_back.err;
  std::vector<RSC_ENTRY_BYTES_TYPE> wanted = texts;
  wanted[1].text = "TWO\xFE";
  EXPECT_EQ(make_rsc_bytes(wanted), disk.bytes(rsc_path));
}

TEST_F(RoundTrip, ReportsEveryFaultOfTheDirectoryInOneRun) {
  ASSERT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
  std::string before = disk.bytes(rsc_path);
  // Three different faults in three files, placed so that the columns differ: the brace is the 2nd
  // character, the TAB and the byte 0x8A are each the 3rd.
  disk.put_file("out/00001.txt", "o{ne\n");
  disk.put_file("out/00003.txt", "th\tree\n");
  disk.put_file("out/00005.txt", "fi\x8Ave\n");
  RSCTOOL_RUN_TYPE refused = run_rsctool({"import", "out", "--yes"});
  EXPECT_EQ(1, refused.status);
  // The whole error output is compared: one line for each fault in text order, then a single
  // closing line. Stopping at the first fault would lose the other two.
  EXPECT_EQ(
      "rsctool: out/00001.txt:1:2: \"{\" begins no token; write {{ for a "
      "brace\n"
      "rsctool: out/00003.txt:1:3: a TAB character; write it as {tab}\n"
      "rsctool: out/00005.txt:1:3: byte 0x8A is not printable ASCII, and the "
      "charset is raw; write it as {8A}\n"
      "rsctool: nothing changed\n",
      refused.err);
  EXPECT_EQ(before, disk.bytes(rsc_path));

  std::vector<RSC_ENTRY_BYTES_TYPE> many;
  for (int16_t i = 0; i < 30; ++i) many.push_back({i, "text\xFE"});
  many.push_back({999, ""});
  disk.put_file(rsc_path, make_rsc_bytes(many));
  ASSERT_EQ(0, run_rsctool({"export", "many", "--lossless"}).status);
  // Pads the index to the five digits of the exported names: 7 gives 00007.txt and 12 gives
  // 00012.txt. The token {x} is a fault in each of the 30 files.
  for (int i = 0; i < 30; ++i) {
    disk.put_file("many/" + std::string(i < 10 ? "0000" : "000") +
                      std::to_string(i) + ".txt",
                  "{x}\n");
  }
  refused = run_rsctool({"import", "many", "--yes"});
  EXPECT_EQ(1, refused.status);
  // All faults are counted even though the list stops at 20.
  EXPECT_TRUE(contains(refused.err,
                       "rsctool: many: 30 faults in all; the first 20 are "
                       "listed\n"))
      << refused.err;
}

TEST_F(RoundTrip, ShowsTheChangedLinesAsADiff) {
  ASSERT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
  disk.put_file("out/00004.txt", "{centre}\nFOUR\nlines\n");
  disk.put_file("out/00006.txt", "six\n");
  std::string manifest = disk.bytes("out/manifest.txt");
  // A new file needs a manifest line to be imported as an added text. The line goes in before the
  // one for text 5 and ends in CR LF.
  manifest.insert(manifest.rfind("5 00005.txt"), "6 00006.txt\r\n");
  disk.put_file("out/manifest.txt", manifest);
  RSCTOOL_RUN_TYPE shown =
      run_rsctool({"import", "out", "--dry-run", "--show"});
  EXPECT_EQ(0, shown.status) << shown.err;
  EXPECT_TRUE(contains(shown.out,
                       "  changed        4  00004.txt\n"
                       "--- arena2\\text.rsc 4\n"
                       "+++ out/00004.txt\n"
                       "@@ -1,3 +1,3 @@\n"
                       " {centre}\n"
                       "-four\n"
                       "+FOUR\n"
                       " lines\n"))
      << shown.out;
  // An added text has no old side, so the hunk starts from -0,0.
  EXPECT_TRUE(contains(shown.out,
                       "  added          6  00006.txt\n"
                       "--- arena2\\text.rsc 6\n"
                       "+++ out/00006.txt\n"
                       "@@ -0,0 +1,1 @@\n"
                       "+six\n"))
      << shown.out;

  // The dry run wrote nothing, so the resource file differs from other.rsc in text 4 alone.
  change_file({{3,
                "\xFD"
                "FOUR\xFC"
                "lines\xFE"}});
  disk.put_file("other.rsc", make_rsc_bytes(texts));
  // The run's own resource file is the removed side and the named file the added one. Status 1
  // means that they differ, as with the usual diff tools.
  RSCTOOL_RUN_TYPE diff = run_rsctool({"diff", "other.rsc", "--text"});
  EXPECT_EQ(1, diff.status);
  EXPECT_EQ(
      "4: texts differ\n"
      "--- arena2\\text.rsc 4\n"
      "+++ other.rsc 4\n"
      "@@ -1,3 +1,3 @@\n"
      " {centre}\n"
      "-FOUR\n"
      "+four\n"
      " lines\n",
      diff.out);
}

TEST_F(RoundTrip, ExportMakesItsDirectoryAndKeepsAnotherOnesFiles) {
  RSCTOOL_RUN_TYPE made = run_rsctool({"export", "new"});
  EXPECT_EQ(0, made.status) << made.err;
  EXPECT_TRUE(disk.exists("new/manifest.txt"));
  // Stands for a translator's work that a second export must not overwrite.
  disk.put_file("new/00002.txt", "my edit");
  RSCTOOL_RUN_TYPE again = run_rsctool({"export", "new"});
  EXPECT_EQ(1, again.status);
  EXPECT_EQ("my edit", disk.bytes("new/00002.txt"));
  disk.put_file("file", "x");
  // --force does not help when the name is a regular file: no directory can be made there.
  RSCTOOL_RUN_TYPE not_dir = run_rsctool({"export", "file", "--force"});
  EXPECT_EQ(1, not_dir.status);
  EXPECT_EQ("rsctool: file: not a directory\n", not_dir.err);
}

}  // namespace

namespace {

// The diff is painted for a person at a terminal, never into a pipe or a
// file that a script reads.
TEST(RoundTripProgram, DiffsAreColouredOnlyOnATerminal) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(texts));
  std::vector<RSC_ENTRY_BYTES_TYPE> other = texts;
  other[1].text = "TWO\xFE";
  write_host_file("other.rsc", make_rsc_bytes(other));
  std::string bin = rsctool_program();
  PEXEC_RUN_TYPE piped = run_program(bin, {"diff", "other.rsc", "--text"});
  // Status 1 is the normal result here, because text 2 differs.
  EXPECT_EQ(1, piped.status) << piped.err;
  EXPECT_TRUE(contains(piped.out, "\n-two\n+TWO\n")) << piped.out;
  // ESC and a bracket begin a terminal colour sequence; not one may appear in the captured output.
  EXPECT_FALSE(contains(piped.out, "\033["));
}

// POSIX only: script(1) gives the program a terminal and copies what it
// wrote.
TEST(RoundTripProgram, DiffsOnATerminalAreColoured) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(texts));
  std::vector<RSC_ENTRY_BYTES_TYPE> other = texts;
  other[1].text = "TWO\xFE";
  write_host_file("other.rsc", make_rsc_bytes(other));
  // With -c, script runs the command on a terminal of its own and with -e it returns the command's
  // status. The typescript goes to /dev/null, and the copy on standard output is what lands in
  // terminal.txt.
  run_shell("script -qec '" + rsctool_program() +
            " diff other.rsc --text' /dev/null > terminal.txt < /dev/null");
  std::string shown = read_host_file("terminal.txt");
  // 31 is red for the removed line and 32 green for the added one; 0 resets the colour right after
  // the text, before the line ends.
  EXPECT_TRUE(contains(shown, "\033[31m-two\033[0m")) << shown;
  EXPECT_TRUE(contains(shown, "\033[32m+TWO\033[0m")) << shown;
}

}  // namespace
