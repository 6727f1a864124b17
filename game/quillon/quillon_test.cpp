/*
 * Drives the command line tool, first in-process on a fake disk and then as a real program, and
 * checks its exit status, its printed text and the bytes it leaves behind. Fixture tests start
 * from one resource file built from sample; run() passes arguments and prompt keys to
 * quillon_main, and the test then reads the fake disk. Status 1 goes with an operation carried
 * out, while usage, refusals, declined prompts and failures share 0, so the printed text has to
 * tell those apart.
 */
#include "game/quillon/quillon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "platform/pconsole.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

// The fake disk is addressed with a forward slash here, while the tool's messages and log spell
// the same file arena2\text.rsc.
const char* const rsc_path = "arena2/text.rsc";

// Byte FC is a line break and FE ends a text: "Two\xFClines\xFE" is extracted as Two, CR LF,
// lines. Index 9999 has no bytes at all, not even FE, and is the entry whose extraction must fail.
// A hex escape takes in every hex digit after it, so a text must not go on with 0-9 or a-f right
// after \xFC.
const std::vector<RSC_ENTRY_BYTES_TYPE> sample = {
    {100, "Hello\xFCWorld\xFE"},
    {8775, "Two\xFClines\xFE"},
    {300, "abc\xFE"},
    {9999, ""},
};

// Compared as a whole, so each space and line break of the help text counts.
const std::string usage =
    "Need at least two arguments on command line!\n\n"
    "Quillon v0.2b, March 1998 - Created by Keyle\n"
    "   QUILLON [/d] [/y] [/s] <index> [filename]\n\n"
    "      [/d] ....... Delete the text index from the file.\n"
    "      [/y] ....... Default Yes to all prompts.\n"
    "      [/s] ....... Save text file to text index.\n"
    "      [filename] . Specifies the text file to save as or read from.\n"
    "                   Required for all operations except delete.\n"
    "      [index] .... Specifies the text index to add, modify, delete\n"
    "                   or extract. Required for all operations.\n\n"
    "   Examples:\n"
    "      Add/Modify Text:  quillon 8751 newtext.txt /s\n"
    "      Extract Text:     quillon 8775 newtext.txt\n"
    "      Delete Text:      quillon 1265 /d\n\n"
    "Any problems, comments etc can be emailed to me at "
    "quillon-maintainers@example.org\n\n";

struct RUN_TYPE {
  int status;
  std::string printed;
};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original = make_rsc_bytes(sample);
    disk.put_file(rsc_path, original);
  }
  // Runs before the fixture's members are destroyed, so the log is closed while the fake disk
  // still exists. The log and the console keys are set through free functions, not held in the
  // fixture, and are reset here.
  void TearDown() override {
    close_log_file();
    set_console_keys(nullptr);
  }
  // Closes the log before returning, so a test can read quillon.log, closing line included,
  // straight after a run. With no keys given, a prompt ends as declined.
  RUN_TYPE run(std::vector<std::string> args, const std::string& keys = "") {
    MAIN_RUN_TYPE ran = run_main(quillon_main, "quillon", args, keys);
    close_log_file();
    return {ran.status, ran.out};
  }
  FAKE_DISK_TYPE disk;
  // Takes the address of disk, so it must stay declared below it: members are built in order and
  // destroyed in reverse.
  OPS_SWAP_TYPE swap{&disk};
  std::string original;
};

// The prefix picks the base: 0x10 is 16, 010 is octal 8, and 0875 stops at the 8, which is no
// octal digit, leaving 0. Text without a leading number gives 0, and trailing letters are dropped.
TEST(TextIndexArgument, ConvertsWithAutomaticBaseAndKeeps16Bits) {
  struct CASE_TYPE {
    const char* argument;
    // Only the low 16 bits remain, read as signed: 70000 - 65536 = 4464, and -32769 + 65536 =
    // 32767. For 4294967296 those bits alone would give 0; the expected -1 is what a value first
    // held at a 32-bit limit such as 0x7FFFFFFF leaves.
    int16_t text_index;
  } cases[] = {
      {"8751", 8751}, {"0x10", 16},      {"0X1f", 31},
      {"010", 8},     {"0875", 0},       {"abc", 0},
      {"", 0},        {"  12", 12},      {"+5", 5},
      {"-1", -1},     {"12abc", 12},     {"70000", 4464},
      {"65535", -1},  {"-32769", 32767}, {"4294967296", -1},
  };
  for (const CASE_TYPE& c : cases) {
    EXPECT_EQ(c.text_index, parse_text_index(c.argument)) << c.argument;
  }
}

TEST_F(ToolTest, UsageWhenNoOperationIsNamed) {
  // The last case does name a file, but one with a forward slash, and it ends in the usage text as
  // if none were given. Other cases therefore write directories with a backslash.
  for (auto args : std::vector<std::vector<std::string>>{
           {}, {"8775"}, {"/y", "/s", "8775"}, {"8775", "dir/file.txt"}}) {
    RUN_TYPE result = run(args);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(usage, result.printed);
    EXPECT_EQ(original, disk.bytes(rsc_path));
  }
  // The arguments are judged before the resource file is touched, so its name must not turn up in
  // the log.
  std::string log = disk.bytes("quillon.log");
  EXPECT_NE(std::string::npos, log.find("Opened Log File quillon.log on "));
  EXPECT_NE(std::string::npos, log.find("Closing log file...\r\n"));
  EXPECT_EQ(std::string::npos, log.find("text.rsc")) << "never opened";
}

TEST_F(ToolTest, ExtractWritesTheTextWithCrLfLines) {
  RUN_TYPE result = run({"8775", "out.txt"});
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("   Text index 8775 saved as file out.txt.\n\n", result.printed);
  EXPECT_EQ("Two\r\nlines", disk.bytes("out.txt"));
  EXPECT_EQ(original, disk.bytes(rsc_path));
}

TEST_F(ToolTest, ExtractOutcomes) {
  disk.put_file("old.txt", "keep");
  // Index 1234 is absent while 9999 is present but empty, hence two different errors. An overwrite
  // prompt that runs out of keys counts as no. In the last case the unknown switch and the third
  // name are passed over without a message.
  struct CASE_TYPE {
    std::vector<std::string> args;
    std::string keys;
    int status;
    std::string printed;
  } cases[] = {
      {{"1234", "x.txt"},
       "",
       0,
       "Error: Text index 1234 not found in file 'arena2\\text.rsc'!\n\n"},
      {{"9999", "x.txt"},
       "",
       0,
       "   Error: Could not extract text index 9999!\n"
       "          Invalid record position received\n\n"},
      {{"100", "old.txt"},
       "qN",
       0,
       "   File 'old.txt' already exists, overwrite [Y/N]?\n"},
      {{"100", "old.txt"},
       "",
       0,
       "   File 'old.txt' already exists, overwrite [Y/N]?\n"},
      {{"100", "no-dir\\x.txt"},
       "",
       0,
       "   Error: Failed to save file no-dir\\x.txt!\n\n"},
      {{"/x", "100", "x.txt", "third"},
       "",
       1,
       "   Text index 100 saved as file x.txt.\n\n"},
  };
  // Order matters: the last case is asked nothing only because the failing cases before it left no
  // x.txt behind.
  for (const CASE_TYPE& c : cases) {
    RUN_TYPE result = run(c.args, c.keys);
    EXPECT_EQ(c.status, result.status) << c.args[0];
    EXPECT_EQ(c.printed, result.printed) << c.args[0];
  }
  EXPECT_EQ("keep", disk.bytes("old.txt"));
  RUN_TYPE asked = run({"100", "old.txt"}, "y");
  EXPECT_EQ(1, asked.status);
  EXPECT_EQ("Hello\r\nWorld", disk.bytes("old.txt"));
  // Put back because both overwrites write the same text; without this the second check would pass
  // even if /Y wrote nothing.
  disk.put_file("old.txt", "keep");
  RUN_TYPE unasked = run({"/Y", "100", "old.txt"});
  EXPECT_EQ("   Text index 100 saved as file old.txt.\n\n", unasked.printed);
  EXPECT_EQ("Hello\r\nWorld", disk.bytes("old.txt"));
}

// Whatever name leads to it, the resource file and its backup are never an
// extract's output: the save fails without a question and says why in the
// log, and both files keep their bytes.
TEST_F(ToolTest, AnExtractNeverOverwritesTheResourceFileOrItsBackup) {
  disk.put_file("arena2/text.bak", "backup bytes");
  // The link's name has nothing in common with text.rsc, so comparing spellings is not enough to
  // refuse it.
  disk.put_link("alias.rsc", "arena2/text.rsc");
  for (const char* name : {"arena2\\text.rsc", "ARENA2\\TEXT.RSC", "alias.rsc",
                           "arena2\\text.bak"}) {
    RUN_TYPE result = run({"100", name});
    EXPECT_EQ(0, result.status) << name;
    EXPECT_EQ(std::string("   Error: Failed to save file ") + name + "!\n\n",
              result.printed);
    EXPECT_NE(std::string::npos,
              disk.bytes("quillon.log")
                  .find(std::string("Not saving text over '") + name))
        << name;
  }
  EXPECT_EQ(original, disk.bytes(rsc_path));
  EXPECT_EQ("backup bytes", disk.bytes("arena2/text.bak"));
  // A file of the same bytes under another name is the user's to overwrite.
  disk.put_file("copy.rsc", original);
  EXPECT_EQ(1, run({"/y", "100", "copy.rsc"}).status);
}

// One run opens the resource file once: its lock, its index, its texts and
// the rebuild all use that one stream.
TEST_F(ToolTest, EachRunOpensTheResourceFileOnce) {
  disk.put_file("new.txt", "n");
  // The cases build on one another: the second adds index 5, which sample lacks, and the third
  // deletes it.
  for (auto args :
       std::vector<std::vector<std::string>>{{"100", "out.txt"},
                                             {"5", "new.txt", "/s", "/y"},
                                             {"5", "/d", "/y"}}) {
    // Each run needs a fresh log, since the search below must see only that run's attempts.
    disk.remove("quillon.log");
    EXPECT_EQ(1, run(args).status) << args[1];
    std::string log = disk.bytes("quillon.log");
    const std::string attempt = "Attempting to open file 'arena2\\text.rsc'";
    size_t first = log.find(attempt);
    EXPECT_NE(std::string::npos, first) << args[1];
    // The first and the last match being the same place means there is exactly one.
    EXPECT_EQ(first, log.rfind(attempt)) << args[1] << "\n" << log;
  }
}

// The header is read before anything else: a.txt does not exist either and no /y is given, yet
// neither a text file error nor a prompt appears.
TEST_F(ToolTest, AMissingResourceFileEndsEveryOperation) {
  disk.remove(rsc_path);
  for (auto args : std::vector<std::vector<std::string>>{
           {"1", "a.txt"}, {"1", "a.txt", "/s"}, {"1", "/d"}}) {
    RUN_TYPE result = run(args);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(
        "Error: Could not read RSC header from file 'arena2\\text.rsc'!\n"
        "       File not open or was not found\n\n",
        result.printed);
  }
}

TEST_F(ToolTest, AddAndReplace) {
  disk.put_file("new.txt", "Fresh\r\ntext");
  // The k is no answer, so the prompt waits on for the y and is printed just once.
  RUN_TYPE added = run({"8751", "new.txt", "/s"}, "ky");
  EXPECT_EQ(1, added.status);
  EXPECT_EQ(
      "Add text index 8751 to file [Y/N]?\n"
      "   Added text index 8751 with file 'new.txt'\n\n",
      added.printed);
  std::vector<RSC_ENTRY_BYTES_TYPE> expected = sample;
  // The new entry is expected third, between 8775 and 300, so entries are neither sorted by index
  // nor simply appended. CR LF becomes the single byte FC, and FE is added at the end.
  expected.insert(expected.begin() + 2, {8751, "Fresh\xFCtext\xFE"});
  EXPECT_EQ(make_rsc_bytes(expected), disk.bytes(rsc_path));
  // The backup holds the bytes from before the change.
  EXPECT_EQ(original, disk.bytes("arena2/text.bak"));

  RUN_TYPE replaced = run({"/S", "8751", "new.txt"}, "Y");
  EXPECT_EQ(
      "Text Index of 8751 already exists, Replace with New Text [Y/N]?\n"
      "   Replaced text index 8751 with file 'new.txt'\n\n",
      replaced.printed);

  disk.put_file("new.txt", "Other");
  RUN_TYPE quiet = run({"8751", "new.txt", "/s", "/y"});
  EXPECT_EQ("   Replaced text index 8751 with file 'new.txt'\n\n",
            quiet.printed);
  // A replacement keeps its place in the file; only the text changes.
  expected[2].text = "Other\xFE";
  EXPECT_EQ(make_rsc_bytes(expected), disk.bytes(rsc_path));

  std::string before = disk.bytes(rsc_path);
  RUN_TYPE declined = run({"5", "new.txt", "/s"}, "n");
  EXPECT_EQ(0, declined.status);
  EXPECT_EQ("Add text index 5 to file [Y/N]?\n", declined.printed);
  EXPECT_EQ(before, disk.bytes(rsc_path));
}

TEST_F(ToolTest, AddRefusals) {
  // 64001 bytes are refused although 64 KiB would be 65536, so the limit is lower than the message
  // may suggest.
  disk.put_file("big.txt", std::string(64001, 'b'));
  // A directory under the backup's name makes the backup fail. /y does not answer the question
  // that follows, so the n key still decides and the save is given up.
  disk.put_dir("arena2/text.bak");
  disk.put_file("ok.txt", "fine");
  // In the first two cases the y goes unused: the text file is read before the add prompt, so a
  // bad one ends the run unasked.
  struct CASE_TYPE {
    std::vector<std::string> args;
    std::string keys;
    std::string printed;
  } cases[] = {
      {{"1", "gone.txt", "/s"},
       "y",
       "Error: Failed to read text file 'gone.txt'!\n"
       "       File not open or was not found\n"},
      {{"1", "big.txt", "/s"},
       "y",
       "Error: Failed to read text file 'big.txt'!\n"
       "       Input exceeded the maximum of 64kb\n"},
      {{"1", "ok.txt", "/s", "/y"},
       "n",
       "Warning: Couldn't create backup of file, Continue [Y/N]?\n"
       "Error: Failed to save RSC file 'arena2\\text.rsc'!\n"
       "       File not open or was not found\n\n"},
  };
  for (const CASE_TYPE& c : cases) {
    RUN_TYPE result = run(c.args, c.keys);
    EXPECT_EQ(0, result.status) << c.args[1];
    EXPECT_EQ(c.printed, result.printed) << c.args[1];
    EXPECT_EQ(original, disk.bytes(rsc_path)) << c.args[1];
  }
}

TEST_F(ToolTest, Delete) {
  RUN_TYPE missing = run({"4321", "/d"});
  EXPECT_EQ(0, missing.status);
  EXPECT_EQ("Error: No text entry with index of 4321 was found!\n\n",
            missing.printed);

  RUN_TYPE declined = run({"/d", "300"}, "\x1bn");
  EXPECT_EQ(0, declined.status);
  EXPECT_EQ("Text Index of 300 found, Delete [Y/N]?\n", declined.printed);
  EXPECT_EQ(original, disk.bytes(rsc_path));

  disk.put_file("keep.txt", "mine");
  RUN_TYPE deleted = run({"/d", "300", "keep.txt", "/s", "/y"});
  EXPECT_EQ(1, deleted.status);
  EXPECT_EQ(
      "Too many arguments...Ignoring some\n"
      "   Deleted text index 300 from file 'arena2\\text.rsc'\n\n",
      deleted.printed);
  std::vector<RSC_ENTRY_BYTES_TYPE> expected = sample;
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(make_rsc_bytes(expected), disk.bytes(rsc_path));
  EXPECT_EQ("mine", disk.bytes("keep.txt"));
}

TEST_F(ToolTest, AFailedDeleteIsNotReportedAsDone) {
  disk.put_dir("arena2/text.bak");
  // /y covers the delete prompt but not the backup one, which the n declines. The outcome must
  // then be an error with status 0, not the deleted message.
  RUN_TYPE result = run({"100", "/d", "/y"}, "n");
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(
      "Warning: Couldn't create backup of file, Continue [Y/N]?\n"
      "Error: Could not delete index 100 from file 'arena2\\text.rsc'\n"
      "       File not open or was not found\n\n",
      result.printed);
  EXPECT_EQ(original, disk.bytes(rsc_path));
}

TEST_F(ToolTest, AFileNameTooLongForTheBufferIsRefusedWhole) {
  // 257 characters is the longest name accepted; with one more, the run ends in an error instead
  // of saving under a shortened name.
  std::string longest(257, 'n');
  RUN_TYPE fits = run({"100", longest});
  EXPECT_EQ(1, fits.status);
  EXPECT_TRUE(disk.exists(longest));
  RUN_TYPE refused = run({"100", longest + "x"});
  EXPECT_EQ(0, refused.status);
  EXPECT_EQ("Error: File name is longer than 257 characters!\n\n",
            refused.printed);
  EXPECT_FALSE(disk.exists(longest.substr(0, 257) + "x"));
  EXPECT_EQ(original, disk.bytes(rsc_path));
}

// The real program, on the real disk.
TEST(ToolProgram, ExitStatusAndClosedInputOnTheRealDisk) {
  TEMP_DIR_TYPE dir;
  std::string original = make_rsc_bytes(sample);
  // The mixed case is deliberate input: the program asks for arena2\text.rsc and must still find
  // this file, then put text.bak in the same directory.
  write_host_file("Arena2/Text.rsc", original);
  std::string bin = quillon_program();
  EXPECT_EQ(1, run_shell(bin + " 8775 out.txt > printed.txt"));
  EXPECT_EQ("Two\r\nlines", read_host_file("out.txt"));
  EXPECT_EQ("   Text index 8775 saved as file out.txt.\n\n",
            read_host_file("printed.txt"));
  EXPECT_EQ(0, run_shell(bin + " 300 /d < /dev/null > /dev/null"))
      << "closed input answers no";
  EXPECT_EQ(original, read_host_file("Arena2/Text.rsc"));
  EXPECT_EQ(1, run_shell(bin + " 300 /d /y > /dev/null"));
  // The declined delete before this changed nothing, so the backup made by the second one equals
  // the original.
  EXPECT_EQ(original, read_host_file("Arena2/text.bak"));
  std::string log = read_host_file("quillon.log");
  EXPECT_NE(std::string::npos,
            log.find("copy arena2\\text.rsc arena2\\text.bak > nul\r\n"));
  EXPECT_NE(std::string::npos, log.find("Closing log file...\r\n"));
}

// Each run rewrites the whole resource file with one index of its own, 1000 to 1011. If two runs
// read the same old state, the later save would drop the other's entry, and the count or the
// lookup below would show it.
TEST(ToolProgram, RunsAtOnceNeverLoseAChange) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
  std::string bin = quillon_program();
  std::string command = "(";
  constexpr int runs = 12;
  for (int i = 0; i < runs; ++i) {
    std::string name = "t" + std::to_string(i) + ".txt";
    write_host_file(name, "text " + std::to_string(i));
    command += bin + " " + std::to_string(1000 + i) + " " + name +
               " /s /y > /dev/null & ";
  }
  // A bare wait returns 0 whatever the background runs returned, so the status checked next says
  // nothing about them; the entries read back do.
  command += "wait)";
  ASSERT_EQ(0, run_shell(command));
  write_host_file("check.txt", "");
  RSC_TYPE rsc;
  ASSERT_EQ(TRUE, rsc.read_header("arena2\\text.rsc"));
  EXPECT_EQ(4 + runs, rsc.num_entries);
  for (int i = 0; i < runs; ++i) {
    char* text = rsc.extract_text("arena2\\text.rsc", wrap16(1000 + i));
    // Must come before the string is built, which may not be given a null pointer. The caller owns
    // the returned array and frees it with delete[].
    ASSERT_NE(nullptr, text) << i;
    EXPECT_EQ("text " + std::to_string(i), std::string(text));
    delete[] text;
  }
}

}  // namespace
