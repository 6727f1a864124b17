/*
 * Runs the whole command through run_rsctool and compares its exit status, output and error text
 * with what the prepared files should give. The first three tests keep their files on a fake disk,
 * which must be swapped in before the command runs; the last writes host files, because msgmerge
 * is a program of its own. Many expected lines hold exact places and counts, so a change to a
 * prepared text moves the numbers below it.
 */
#include "game/rsctool/rsccheckcmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/rsctool/rsctool.h"
#include "testsupport/testpo.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

TEST(CheckCommand, ReportsEachProblemWithTextIndexAndLine) {
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap(&disk);
  // Text 3 is in the source alone and text 4 in the translation alone. Entry 2 has two texts, the
  // second named 2#2. The empty entry 9 adds no text, so the totals below speak of 4.
  std::vector<RSC_ENTRY_BYTES_TYPE> source = {{1, "\xFDWelcome %pc\xFE"},
                                              {2, "Gold: %d\xFE"},
                                              {2, "second\xFE"},
                                              {3, "only here\xFE"},
                                              {9, ""}};
  std::vector<RSC_ENTRY_BYTES_TYPE> translated = {
      {1, "Willkommen %pc\xFE"},
      {2, "Gold: %d\xFE"},
      {2, "zweite Zeile, viel zu lang\xFE"},
      {4, "new\xFE"},
      {9, ""}};
  disk.put_file("arena2/text.rsc", make_rsc_bytes(translated));
  disk.put_file("orig.rsc", make_rsc_bytes(source));
  RSCTOOL_RUN_TYPE ran =
      run_rsctool({"check", "--source", "orig.rsc", "--width=20"});
  // Text 1 lost its {centre}, the byte \xFD, and 2#2 has 26 characters against 20. Text 4 is told
  // as having no source but is not counted as a problem. Source text 3 goes unmentioned, since the
  // loop walks the checked file's texts.
  EXPECT_EQ(1, ran.status) << ran.err;
  EXPECT_EQ(
      "1:1: code {centre}: 1 in the source, 0 here\n"
      "2#2:1: 26 characters, more than 20\n"
      "1 text without a source text checked alone\n"
      "2 problems in 2 of 4 texts\n",
      ran.out);

  // The template's msgids serve as the source as well.
  ASSERT_EQ(
      0,
      run_rsctool({"--file", "orig.rsc", "po", "export", "game.pot"}).status);
  RSCTOOL_RUN_TYPE from_po = run_rsctool({"check", "--source", "game.pot"});
  EXPECT_EQ(1, from_po.status);
  EXPECT_EQ(0u, from_po.out.find("1:1: code {centre}: 1 in the source, 0 "
                                 "here\n"))
      << from_po.out;

  // A template as large as the largest files give, read in parts, serves
  // as well: it names the first text's source only once.
  std::string pot = disk.bytes("game.pot");
  // Obsolete entries fill the template past 17 MiB. Their msgctxt values count up from 0 and so
  // repeat the live "1" and "2": were they not skipped, their x's would replace the real sources
  // and the {centre} problem would vanish.
  for (int i = 0; pot.size() < (size_t{17} << 20); ++i) {
    pot += "#~ msgctxt \"" + std::to_string(i) + "\"\n#~ msgid \"" +
           std::string(4000, 'x') + "\"\n#~ msgstr \"\"\n\n";
  }
  disk.put_file("large.pot", pot);
  RSCTOOL_RUN_TYPE large = run_rsctool({"check", "--source", "large.pot"});
  EXPECT_EQ(from_po.out, large.out) << large.err;

  // A file it cannot read is no answer, neither the resource file nor its
  // source.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--file", "none.rsc", "check", "--lines", "1"},
        {"check", "--source", "none.rsc"}}) {
    RSCTOOL_RUN_TYPE unread = run_rsctool(args);
    EXPECT_EQ(2, unread.status) << args[1];
    EXPECT_TRUE(contains(unread.err, "none.rsc")) << unread.err;
  }

  RSCTOOL_RUN_TYPE sound = run_rsctool({"check", "--lines", "1"});
  EXPECT_EQ(0, sound.status);
  EXPECT_EQ("4 texts checked: no problems\n", sound.out);

  struct {
    std::vector<std::string> args;
    const char* says;
  } usage[] = {
      {{"check"}, "check needs --source, --width or --lines"},
      {{"check", "--width", "0"}, "--width takes a number from 1 to 9999"},
      {{"check", "--lines", "x"}, "--lines takes a number from 1 to 9999"},
      {{"check", "--width", "5", "--placeholder", "(("}, "--placeholder:"},
  };
  for (const auto& c : usage) {
    RSCTOOL_RUN_TYPE refused = run_rsctool(c.args);
    EXPECT_EQ(2, refused.status) << c.says;
    EXPECT_NE(std::string::npos, refused.err.find(c.says)) << refused.err;
  }
}

// The PO alone: each translation against its msgid, each problem at its
// place in the msgstr, as an editor jumps to it.
TEST(CheckCommand, ChecksAPoFileAtThePlacesOfItsProblems) {
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap(&disk);
  // Entries 1 to 3 hold the problems, 4 is sound, 5 is fuzzy and 6 has no translation. Entry 5
  // puts %s for %d, so it would show up below if fuzzy entries were checked.
  const std::string po =
      "msgid \"\"\n"
      "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\n"
      "#. limit: 10 columns, 2 lines\n"
      "#, c-format\n"
      "msgctxt \"1\"\n"
      "msgid \"%s hits %s for %d\"\n"
      "msgstr \"%d ... %s ... %s\"\n"  // line 8
      "\n"
      "msgctxt \"2\"\n"
      "msgid \"\"\n"
      "\"{centre}\\n\"\n"
      "\"Gold: %02u{variant}\"\n"
      "msgstr \"\"\n"
      "\"Gold:\\n\"\n"
      "\"%2u Stück{variant}\"\n"  // line 16
      "\n"
      "msgctxt \"3\"\n"
      "msgid \"Done: 100%\"\n"
      "msgstr \"x\xC2\xB2 y\xE2\x96\xA0 e\xCC\x81\"\n"  // line 20
      "\n"
      "#, no-c-format\n"  // as printf "%%" would be a percent sign too many
      "msgctxt \"4\"\n"
      "msgid \"%d\"\n"
      "msgstr \"%d%%\"\n"
      "\n"
      "#, fuzzy\n"
      "msgctxt \"5\"\n"
      "msgid \"%d\"\n"
      "msgstr \"%s\"\n"
      "\n"
      "msgctxt \"6\"\n"
      "msgid \"%d\"\n"
      "msgstr \"\"\n";
  disk.put_file("de.po", po);
  RSCTOOL_RUN_TYPE ran = run_rsctool({"check", "de.po"});
  EXPECT_EQ(1, ran.status) << ran.err;
  EXPECT_EQ(
      "de.po:8:9: 16 characters, more than 10\n"
      "de.po:8:9: placeholder %d (argument 1) is %s in the source\n"
      "de.po:8:23: placeholder %s (argument 3) is %d in the source\n"
      "de.po:15:2: code {centre}: 1 in the source, 0 here\n"
      "de.po:16:2: placeholder %2u (argument 1) is %02u in the source\n"
      "de.po:20:10: U+00B2 SUPERSCRIPT TWO: the game's character set has no "
      "such letter\n"
      "de.po:20:13: U+25A0 BLACK SQUARE: the game's character set has no "
      "such letter\n"
      "7 problems in 3 of 4 translations\n",
      ran.out);
  EXPECT_EQ("", ran.err);

  // The command line's width holds where an entry sets none.
  disk.put_file("ok.po", po.substr(0, po.find("\n#. limit")) +
                             "\nmsgctxt \"2\"\nmsgid \"%s, %-4d\"\n"
                             "msgstr \"%s: %-4d\"\n");
  RSCTOOL_RUN_TYPE clean = run_rsctool({"check", "ok.po"});
  EXPECT_EQ(0, clean.status) << clean.err;
  EXPECT_EQ("1 translation checked: no problems\n", clean.out);
  RSCTOOL_RUN_TYPE narrow = run_rsctool({"check", "ok.po", "--width", "5"});
  EXPECT_EQ(1, narrow.status);
  EXPECT_EQ(0u, narrow.out.find("ok.po:6:9: 8 characters, more than 5\n"))
      << narrow.out;

  // A text of many problems lists the first ones and counts the rest.
  std::string many_percents;
  // Each "% " is one stray percent sign. The first is at column 12, after the "%d " that starts at
  // 9, and the 20th at 12 + 19 * 2 = 50. The other 5 share one line, placed at the start of the
  // string.
  for (int i = 0; i < 25; ++i) many_percents += "% ";
  disk.put_file("many.po", "msgctxt \"1\"\nmsgid \"%d\"\nmsgstr \"%d " +
                               many_percents + "\"\n");
  RSCTOOL_RUN_TYPE many = run_rsctool({"check", "many.po"});
  EXPECT_EQ(1, many.status);
  EXPECT_TRUE(contains(many.out,
                       "many.po:3:50: \"%\" begins no conversion; write %% "
                       "for a percent sign\n"
                       "many.po:3:9: 5 more problems in this translation\n"
                       "25 problems in 1 of 1 translations\n"))
      << many.out;

  // A file that cannot be checked is no answer.
  disk.put_file("broken.po", "msgid \"a\"\nmsgstr \"b\n");
  std::string latin = po;
  latin.replace(latin.find("UTF-8"), 5, "ISO-8859-1");
  // The new text is split in two because a hex escape takes in every hex digit after it: in one
  // piece, the c would join \xFC. The length is 6 because the letter replaced takes two bytes in
  // UTF-8.
  latin.replace(latin.find("Stück"), 6,
                "St\xFC"
                "ck");
  disk.put_file("latin.po", latin);
  struct {
    const char* name;
    const char* says;
  } trouble[] = {
      {"none.po", "rsctool: none.po: cannot be opened\n"},
      {"broken.po", "rsctool: broken.po:2:"},
      {"latin.po",
       "rsctool: latin.po:1:1: the file declares text/plain; "
       "charset=ISO-8859-1; only UTF-8 is read (msgconv --to-code=UTF-8 "
       "converts it)\n"},
  };
  // Each message must open the error text, so for latin.po the charset is named before any other
  // fault. Nothing may reach the output, where it could pass for a result.
  for (const auto& c : trouble) {
    RSCTOOL_RUN_TYPE failed = run_rsctool({"check", c.name});
    EXPECT_EQ(2, failed.status) << c.name;
    EXPECT_EQ(0u, failed.err.find(c.says)) << failed.err;
    EXPECT_EQ("", failed.out) << c.name;
  }
  // No file x is on the disk, yet the message is about the option: the command line is refused
  // before a file is opened.
  RSCTOOL_RUN_TYPE both = run_rsctool({"check", "de.po", "--source", "x"});
  EXPECT_EQ(2, both.status);
  EXPECT_TRUE(contains(both.err, "--source is for the resource file"))
      << both.err;
}

// A template's limits hold for the resource file checked against it.
TEST(CheckCommand, ASourcePoCarriesItsLimitsToTheResourceFile) {
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap(&disk);
  // The sentences have 15 and 20 characters, both more than 8, but entry 1 alone sets a limit, so
  // text 2 must pass. The empty msgstrs below do no harm, since sources are taken from the msgids.
  disk.put_file("arena2/text.rsc",
                make_rsc_bytes({{1, "ein langer Satz\xFE"},
                                {2, "noch ein langer Satz\xFE"},
                                {9, ""}}));
  disk.put_file("game.pot",
                "#. limit: 8 columns\n"
                "msgctxt \"1\"\nmsgid \"a sentence\"\nmsgstr \"\"\n\n"
                "msgctxt \"2\"\nmsgid \"another one\"\nmsgstr \"\"\n");
  RSCTOOL_RUN_TYPE ran = run_rsctool({"check", "--source", "game.pot"});
  EXPECT_EQ(1, ran.status) << ran.err;
  EXPECT_EQ(
      "1:1: 15 characters, more than 8\n"
      "1 problem in 1 of 2 texts\n",
      ran.out);
}

// The limit rides in the template as a comment, which msgmerge carries into
// a translation made before it was set.
TEST(CheckClients, ALimitInTheTemplateSurvivesMsgmerge) {
  REQUIRE_TOOLS();
  TEMP_DIR_TYPE dir;
  const std::string header =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  write_host_file("game.pot", header +
                                  "#. limit: 8 columns\n"
                                  "msgctxt \"1\"\nmsgid \"a sentence\"\n"
                                  "msgstr \"\"\n");
  // This translation holds no limit, so the one reported below must have come from the template
  // through msgmerge.
  write_host_file("de.po", header +
                               "msgctxt \"1\"\nmsgid \"a sentence\"\n"
                               "msgstr \"ein langer Satz\"\n");
  ASSERT_EQ(0, run_shell("msgmerge --quiet de.po game.pot -o merged.po "
                         "2> err.txt"))
      << read_host_file("err.txt");
  EXPECT_EQ(
      1, run_shell(rsctool_program() + " check merged.po > out.txt 2> err.txt"))
      << read_host_file("err.txt");
  // The column is fixed but the line is left open, since it depends on how msgmerge lays out the
  // merged file.
  EXPECT_TRUE(
      contains(read_host_file("out.txt"), ":9: 15 characters, more than 8\n"))
      << read_host_file("out.txt");
}

}  // namespace
