/*
 * Runs the replace command as a user would and checks its exit status, its messages and the exact
 * bytes of the resource file. Most tests call run_rsctool on a fake disk that holds the court
 * texts; the fault test makes a new disk for each run, so that one chosen call can fail. The last
 * two start the real program in a temporary directory, because locks between processes and a
 * killed process need a real system. In both worlds the file must end as court or as a complete
 * result, with nothing in between.
 */
#include "game/rsctool/rscreplacecmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rsctool/rsctool_test.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

// Byte 0xFC breaks a line and 0xFE ends a text; the empty entry 99 is the end marker. Text 11 has
// a line break where the phrase has its space, text 12 has no match, and text 13 carries a
// placeholder.
const std::vector<RSC_ENTRY_BYTES_TYPE> court = {
    {10, "Lord Kavas greets you.\xFE"},
    {11, "Ask Lord\xFCKavas, not me.\xFE"},
    {12, "Nobody here.\xFE"},
    {13, "Lord Kavas has %d men\xFE"},
    {99, ""},
};

// What replacing "Lord Kavas" with "King Kavas" must give. Text 11 keeps its 0xFC although the
// replacement has a space there, so a match across a line break does not join the lines.
const std::vector<RSC_ENTRY_BYTES_TYPE> renamed = {
    {10, "King Kavas greets you.\xFE"},
    {11, "Ask King\xFCKavas, not me.\xFE"},
    {12, "Nobody here.\xFE"},
    {13, "King Kavas has %d men\xFE"},
    {99, ""},
};

class RsctoolReplace : public Rsctool {
 protected:
  void SetUp() override { put_rsc(court); }
};

TEST_F(RsctoolReplace, RebuildsOnceWithEveryOccurrenceAndABackup) {
  RSCTOOL_RUN_TYPE ran =
      run_rsctool({"replace", "Lord Kavas", "King Kavas", "--yes"});
  EXPECT_EQ(0, ran.status) << ran.err;
  // The whole output is compared, which also proves that --yes alone prints no diff.
  EXPECT_EQ(
      "  changed     10  1 occurrence\n"
      "  changed     11  1 occurrence\n"
      "  changed     13  1 occurrence\n"
      "3 occurrences in 3 texts, 0 texts refused\n"
      "Rebuilt arena2\\text.rsc; the previous file is kept as "
      "arena2\\text.bak\n",
      ran.out);
  EXPECT_EQ(make_rsc_bytes(renamed), disk.bytes(rsc_path));
  // The backup holds the bytes from before the rebuild, not a copy of the new file.
  EXPECT_EQ(make_rsc_bytes(court), disk.bytes(backup_path));
  EXPECT_TRUE(disk.exists("rsctool.log"));
}

TEST_F(RsctoolReplace, ADryRunShowsTheDiffsAndChangesNothing) {
  RSCTOOL_RUN_TYPE ran = run_rsctool(
      {"replace", "Lord Kavas", "King Kavas", "--dry-run", "--only", "11"});
  EXPECT_EQ(0, ran.status) << ran.err;
  // The line break in text 11 makes it two lines in the diff, so one line changes, the other is
  // context, and the hunk counts 2 on both sides. Texts 10 and 13 match too but are kept out by
  // --only.
  EXPECT_EQ(
      "  changed     11  1 occurrence\n"
      "--- arena2\\text.rsc 11\n"
      "+++ arena2\\text.rsc 11 replaced\n"
      "@@ -1,2 +1,2 @@\n"
      "-Ask Lord\n"
      "+Ask King\n"
      " Kavas, not me.\n"
      "1 occurrence in 1 text, 0 texts refused\n",
      ran.out);
  expect_untouched(make_rsc_bytes(court), "dry run");
  // The log starts with the rebuild, which a dry run does not reach.
  EXPECT_FALSE(disk.exists("rsctool.log"));
}

// Thirty texts whose 200 lines all change: each diff is 403 lines, so the
// 25th reaches the cap and the last five are only counted.
TEST_F(RsctoolReplace, APlanShowsDiffsUpToItsCapAndCountsTheRest) {
  std::vector<RSC_ENTRY_BYTES_TYPE> texts;
  for (int16_t text_index = 0; text_index < 30; ++text_index) {
    std::string text;
    for (int line = 0; line < 200; ++line) {
      // Each pass adds one line. A text's diff is then 2 file headers, 1 hunk header, 200 removed
      // and 200 added lines, which makes the 403.
      text += "Kavas " + std::to_string(line) + "\xFC";
    }
    texts.push_back({text_index, text + "\xFE"});
  }
  texts.push_back({99, ""});
  put_rsc(texts);
  RSCTOOL_RUN_TYPE ran = run_rsctool({"replace", "Kavas", "Bob", "--dry-run"});
  EXPECT_EQ(0, ran.status) << ran.err;
  // Indexes start at 0, so text 24 is the 25th: 9672 lines were shown before it, still under
  // 10000, and 10075 after it.
  EXPECT_NE(std::string::npos,
            ran.out.find("+++ arena2\\text.rsc 24 replaced"));
  EXPECT_EQ(std::string::npos,
            ran.out.find("+++ arena2\\text.rsc 25 replaced"));
  EXPECT_NE(std::string::npos,
            ran.out.find("  changed     29  200 occurrences"));
  // The notice must be the last thing printed: its start has to lie exactly its own length before
  // the end of the output. A notice that is absent fails too, because find then gives npos.
  EXPECT_EQ(ran.out.size() - std::string("The diffs of 5 changed texts are not "
                                         "shown, past 10000 lines of diffs; "
                                         "--only INDEX,... shows theirs.\n")
                                 .size(),
            ran.out.find("The diffs of 5 changed"))
      << ran.out.substr(ran.out.size() - std::min<size_t>(ran.out.size(), 300));
  // The cap counts the lines of one run, so text 29 alone gets its diff.
  RSCTOOL_RUN_TYPE one =
      run_rsctool({"replace", "Kavas", "Bob", "--dry-run", "--only", "29"});
  EXPECT_NE(std::string::npos,
            one.out.find("+++ arena2\\text.rsc 29 replaced"));
}

TEST_F(RsctoolReplace, AsksOnceAndADeclineChangesNothing) {
  RSCTOOL_RUN_TYPE declined =
      run_rsctool({"replace", "Lord Kavas", "King Kavas"}, "n");
  EXPECT_EQ(1, declined.status);
  // The answer is echoed after the question, so the expected text ends in the "n" given as input.
  EXPECT_TRUE(contains(declined.out,
                       "Rebuild arena2\\text.rsc with these "
                       "changes [y/N]? n\n"))
      << declined.out;
  EXPECT_TRUE(contains(declined.out, "-Ask Lord\n+Ask King\n"))
      << "a plan that asks shows its diffs: " << declined.out;
  EXPECT_TRUE(contains(declined.err, "nothing changed")) << declined.err;
  expect_untouched(make_rsc_bytes(court), "declined");
  // The same command works on the same disk, since the decline left the file as it was.
  RSCTOOL_RUN_TYPE taken =
      run_rsctool({"replace", "Lord Kavas", "King Kavas"}, "y");
  EXPECT_EQ(0, taken.status) << taken.err;
  EXPECT_EQ(make_rsc_bytes(renamed), disk.bytes(rsc_path));
}

TEST_F(RsctoolReplace, ARefusedTextStopsAllUnlessSkipped) {
  const std::string crosses(40000, 'x');
  // Doubling 40000 crosses gives 80000 bytes, and the end byte makes it the 80001 of the message.
  // Text 10 has a single x and stays far below the limit.
  put_rsc({{10, "x marks\xFE"}, {11, crosses + "\xFE"}, {99, ""}});
  std::string original = disk.bytes(rsc_path);
  RSCTOOL_RUN_TYPE ran = run_rsctool({"replace", "x", "xx", "--yes"});
  EXPECT_EQ(1, ran.status);
  EXPECT_TRUE(contains(ran.err,
                       "arena2\\text.rsc: text 11 refused: the text "
                       "would be 80001 bytes long"))
      << ran.err;
  EXPECT_TRUE(contains(ran.err, "1 text refused; nothing changed")) << ran.err;
  expect_untouched(original, "refused");
  RSCTOOL_RUN_TYPE skipped =
      run_rsctool({"replace", "x", "xx", "--yes", "--skip-refused"});
  EXPECT_EQ(0, skipped.status) << skipped.err;
  // The matches of the refused text are not in the count: 1 occurrence, not 40001.
  EXPECT_TRUE(contains(skipped.out, "1 occurrence in 1 text, 1 text refused"))
      << skipped.out;
  // Compared inside EXPECT_TRUE, so a failure does not print two texts of 40000 bytes.
  EXPECT_TRUE(make_rsc_bytes(
                  {{10, "xx marks\xFE"}, {11, crosses + "\xFE"}, {99, ""}}) ==
              disk.bytes(rsc_path));
}

TEST_F(RsctoolReplace, WarnsWhenAPlaceholderChanges) {
  // Losing a placeholder is a warning and no refusal: the dry run still ends with 0. In "13:1" the
  // first number is the text index and the second the line.
  RSCTOOL_RUN_TYPE ran = run_rsctool({"replace", "%d", "many", "--dry-run"});
  EXPECT_EQ(0, ran.status) << ran.err;
  EXPECT_TRUE(contains(ran.err, "rsctool: warning: 13:1: ")) << ran.err;
}

TEST_F(RsctoolReplace, RefusesWhatItCannotDoBeforeTouchingTheFile) {
  struct {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{"replace", "Kavas", "{bogus}"}, 2, "unknown token {bogus}"},
      {{"replace", "x*", "y", "--regex"}, 2, "matches an empty text"},
      {{"replace", "Kavas", "Bob", "--only", "10,x"},
       2,
       "--only takes text indexes"},
      {{"replace", "Kavas", "Bob", "--only", "40000"},
       2,
       "--only takes text indexes"},
      {{"replace", "Kavas", "Bob", "--only", "10,50", "--yes"},
       1,
       "no text index 50"},
      {{"replace", "Kavas"}, 2, "replace needs a phrase and its replacement"},
      {{"replace", "Nobody", "Someone", "--whole-word", "--only", "10"}, 1, ""},
  };
  for (const auto& c : cases) {
    RSCTOOL_RUN_TYPE ran = run_rsctool(c.args);
    EXPECT_EQ(c.status, ran.status) << c.args[1] << " " << c.args[2];
    EXPECT_TRUE(contains(ran.err, c.said)) << ran.err;
    expect_untouched(make_rsc_bytes(court), c.said);
  }
}

// Every failed read of the plan, and every failed write, rename or sync of
// the rebuild, leaves the file old or new, whole, and no work file.
TEST(ReplaceFaults, EveryFailedCallLeavesTheFileWhole) {
  std::string original = make_rsc_bytes(court);
  for (auto kind : {FAKE_DISK_TYPE::READ, FAKE_DISK_TYPE::WRITE,
                    FAKE_DISK_TYPE::RENAME, FAKE_DISK_TYPE::SYNC}) {
    int faults = 0;
    // The nth call of the kind fails, with n growing by one each run. The loop ends at the first n
    // beyond the calls a run makes: no fault fires then, and that run has to succeed in full.
    for (int n = 1;; ++n) {
      FAKE_DISK_TYPE disk(rsc_path, original);
      disk.fail_nth(kind, n);
      OPS_SWAP_TYPE swap(&disk);
      RSCTOOL_RUN_TYPE ran =
          run_rsctool({"replace", "Lord Kavas", "King Kavas", "--yes"});
      // The log is closed while this disk is still in use; the next pass makes a new one.
      close_log_file();
      std::string now = disk.bytes(rsc_path);
      if (!disk.fault_fired()) {
        EXPECT_EQ(0, ran.status) << ran.err;
        EXPECT_EQ(make_rsc_bytes(renamed), now);
        break;
      }
      ++faults;
      EXPECT_TRUE(now == original || now == make_rsc_bytes(renamed))
          << kind << " " << n;
      // A fault late in the rebuild may leave the new file, but a run that reports failure must
      // have left the old one.
      if (ran.status != 0) {
        EXPECT_EQ(original, now) << kind << " " << n;
      }
      EXPECT_FALSE(disk.exists("text.ttt")) << kind << " " << n;
    }
    // Without this, a kind whose calls never happen would pass with nothing tested.
    EXPECT_GT(faults, 0) << kind;
  }
}

// A second run that changes the file while the first asks waits for the
// first's lock, which holds from the plan to the commit, and then changes
// the file the first left: both changes are in it.
// POSIX only: a FIFO and the kernel's list of locks order the runs.
TEST(ReplaceProgram, ARunThatComesWhileOneAsksWaitsAndKeepsBothChanges) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(court));
  // The steps are forced into order. Opening the FIFO for writing lets the first run start, and
  // its question in first.txt shows that the plan is made and the lock held. The second run starts
  // then, and the "y" is sent only when it is seen waiting for the lock. 3>&- keeps the second run
  // from holding the FIFO's writing end open.
  std::string script =
      std::string(lock_wait_functions) + "mkfifo keys || exit 1\n" +
      rsctool_program() +
      " replace 'Lord Kavas' 'King Kavas' < keys > first.txt 2>&1 &\n"
      "first=$!\n"
      "exec 3> keys\n"
      "wait_for grep -q 'y/N' first.txt || exit 1\n" +
      rsctool_program() +
      " replace Nobody Somebody --yes < /dev/null > second.txt 2>&1 3>&- &\n"
      "second=$!\n"
      "wait_lock_waiter arena2/text.rsc || exit 1\n"
      "printf y >&3\n"
      "exec 3>&-\n"
      "wait $first; echo $? > first.rc\n"
      "wait $second; echo $? > second.rc\n";
  write_host_file("script.sh", script);
  ASSERT_EQ(0, run_shell("bash script.sh"));
  EXPECT_EQ("0\n", read_host_file("first.rc")) << read_host_file("first.txt");
  EXPECT_EQ("0\n", read_host_file("second.rc")) << read_host_file("second.txt");
  EXPECT_TRUE(
      contains(read_host_file("second.txt"), "waiting for another run"));
  // Position 2 is text 12, the one the second run changes; the other changes come from the first
  // run.
  std::vector<RSC_ENTRY_BYTES_TYPE> both = renamed;
  both[2].text = "Somebody here.\xFE";
  EXPECT_EQ(make_rsc_bytes(both), read_host_file("arena2/text.rsc"));
}

// The real program killed at each rename of its commit, and at the
// directory's sync after the last: the resource file is the old one or the
// new one, whole, and the next run clears what the killed one left.
// POSIX only: strace kills the run at the calls.
TEST(ReplaceProgram, AKillDuringTheRebuildLeavesTheOldFileOrTheNew) {
  // A trial run shows whether strace can trace here, as a container may forbid it even where the
  // tool is installed. The skip message tells the two cases apart.
  if (run_shell("strace -o /dev/null true 2> /dev/null") != 0) {
    GTEST_SKIP() << (run_shell("command -v strace > /dev/null") != 0
                         ? "missing tool: strace (the Debian package strace)"
                         : "strace cannot trace here");
  }
  const std::string original = make_rsc_bytes(court);
  const std::string result = make_rsc_bytes(renamed);
  bool saw_old = false;
  bool saw_new = false;
  // Each entry is the list of system calls, then which of their calls gets the signal; the loop
  // splits it at the colon, because the list is also needed by itself for the trace option.
  for (const char* call :
       {"rename,renameat,renameat2:when=1", "rename,renameat,renameat2:when=2",
        "rename,renameat,renameat2:when=3", "fsync,fdatasync:when=4"}) {
    SCOPED_TRACE(call);
    TEMP_DIR_TYPE dir;
    write_host_file("arena2/text.rsc", original);
    std::string syscalls =
        std::string(call).substr(0, std::string(call).find(':'));
    std::string when = std::string(call).substr(std::string(call).find(':'));
    // The first entry gives inject=rename,renameat,renameat2:signal=KILL:when=1. The status is not
    // checked, since the run is meant to be killed.
    run_shell("strace -f -o /dev/null -e trace=" + syscalls + " -e inject=" +
              syscalls + ":signal=KILL" + when + " " + rsctool_program() +
              " replace 'Lord Kavas' 'King Kavas' --yes < /dev/null > "
              "printed.txt 2>&1");
    std::string now = read_host_file("arena2/text.rsc");
    EXPECT_TRUE(now == original || now == result);
    saw_old |= now == original;
    saw_new |= now == result;
    // If the kill came after the file was replaced, no "Lord Kavas" is left and this run exits
    // with failure, saying "Nothing to change"; that counts as success here.
    EXPECT_EQ(0, run_shell(rsctool_program() +
                           " replace 'Lord Kavas' 'King Kavas' --yes "
                           "< /dev/null > again.txt 2>&1 || "
                           "grep -q 'Nothing to change' again.txt"));
    EXPECT_EQ(result, read_host_file("arena2/text.rsc"));
    EXPECT_NE(0, run_shell("test -e text.ttt"));
  }
  // The kill points must fall on both sides of the moment the new file takes the old one's place,
  // or the loop would have tested just one outcome.
  EXPECT_TRUE(saw_old);
  EXPECT_TRUE(saw_new);
}

}  // namespace
