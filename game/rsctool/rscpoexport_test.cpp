/*
 * Checks the PO export and the reuse of translations from two sides. The PoCommand tests run the
 * commands against the fixture's disk and look at status, messages and resulting files. The
 * PoClients tests run the program from a shell in a temporary directory and let gettext, polib and
 * the Translate Toolkit's converters read or rewrite what it wrote, skipping nothing between the
 * steps: each command builds on the files of the one before. Where layout may differ, PO files are
 * compared through our_reading, which gives one line per text with context, source, translation
 * and an "f" for fuzzy; elsewhere the bytes must match.
 */
#include "game/rsctool/rscpoexport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/rsclib/rscporead.h"
#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscpowrite.h"
#include "testsupport/pchild.h"
#include "testsupport/testpo.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

const char* const rsc_path = po_sample_rsc_path;
// Shared and constant: a test that needs other texts changes a copy.
const std::vector<RSC_ENTRY_BYTES_TYPE>& texts = po_sample_texts;
using PoCommand = PO_COMMAND_TEST_TYPE;

TEST_F(PoCommand, ExportWithATranslationPutsItBesideItsSource) {
  std::vector<RSC_ENTRY_BYTES_TYPE> other = texts;
  other[0].text =
      "Willkommen\xFC"
      "Freund\xFE";
  other[5].text = "beginnt ohne Umbruch\xFE";
  // Erased after the edits above, whose indexes count in the order of the source. In the PO the
  // header is entries[0], so other[0] comes out as entries[1] and other[5] as entries[6].
  other.erase(other.begin() + 1);  // text 2 is missing
  disk.put_file("arena2/de.rsc", make_rsc_bytes(other));
  RSCTOOL_RUN_TYPE ran =
      run_rsctool({"po", "export", "de.po", "--translation", "arena2\\de.rsc"});
  EXPECT_EQ(0, ran.status) << ran.err;
  // The two are texts other[0] and other[5]. The erased text has no translation, and those equal
  // to their source get an empty msgstr, so neither kind is counted.
  EXPECT_TRUE(contains(ran.out,
                       "(2 with their text in arena2\\de.rsc, 1 of "
                       "them marked fuzzy)"))
      << ran.out;
  PO_FILE_TYPE po = parsed(disk.bytes("de.po"));
  EXPECT_FALSE(po.entries[0].is_fuzzy()) << "a translation's header";
  EXPECT_EQ("Willkommen\nFreund", po.entries[1].msgstr[0].text);
  EXPECT_EQ("", po.entries[2].msgstr[0].text) << "missing";
  EXPECT_EQ("", po.entries[3].msgstr[0].text) << "equal to the source";
  EXPECT_TRUE(po.entries[6].is_fuzzy()) << "a break lost at the start";

  // Imported into the translated file, it finds everything in place.
  ran = run_rsctool({"--file", "arena2\\de.rsc", "po", "import", "de.po"});
  EXPECT_EQ(0, ran.status) << ran.err;
  // One, not two: of the two entries with a msgstr the other is fuzzy and does not count as
  // translated.
  EXPECT_TRUE(contains(ran.out, "0 texts change, 1 already translated"))
      << ran.out;
}

TEST_F(PoCommand, AFirstWordAloneNamesTheCommandsItBegins) {
  // The word alone, an unknown second word and an option in its place all end the same way.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"po"}, {"po", "frob"}, {"po", "--yes"}}) {
    RSCTOOL_RUN_TYPE ran = run_rsctool(args);
    EXPECT_EQ(2, ran.status);
    // Position 0, not merely somewhere: the line must be the first thing on standard error.
    EXPECT_EQ(0u, ran.err.find("rsctool: po takes export, import or reuse\n"))
        << ran.err;
  }
}

// Texts of one source: the translation of one fills the others, fuzzy for
// review, or ready to import with --not-fuzzy.
TEST_F(PoCommand, ReuseFillsTextsOfATranslatedSource) {
  // Texts 1 and 3 share a source, text 2 has one of its own, and text 4 holds nothing but its end
  // byte. The last entry has no bytes at all and gets no PO entry.
  std::vector<RSC_ENTRY_BYTES_TYPE> game = {
      {1, "Yes\xFE"}, {2, "No\xFE"}, {3, "Yes\xFE"}, {4, "\xFE"}, {9999, ""}};
  disk.put_file(rsc_path, make_rsc_bytes(game));
  // Translates text 1 alone; the callback returns true for the entry it changed.
  std::string po = edited(export_template(), [](PO_ENTRY_TYPE& entry) {
    if (entry.msgctxt.text != "1") return false;
    entry.msgstr[0].text = "Ja";
    return true;
  });
  disk.put_file("de.po", po);
  RSCTOOL_RUN_TYPE ran = run_rsctool({"po", "reuse", "de.po", "out.po"});
  EXPECT_EQ(0, ran.status) << ran.err;
  EXPECT_TRUE(contains(ran.out,
                       "Filled 1 untranslated entry of de.po from translated "
                       "ones of the same source, marked fuzzy; written to "
                       "out.po"))
      << ran.out;
  // Text 3 takes "Ja" from text 1 and is fuzzy, while text 1 keeps its own without a mark. "No"
  // has no translation to take, and the empty source of text 4 stays empty.
  EXPECT_EQ("1|Yes|Ja|\n2|No||\n3|Yes|Ja|f\n4|||\n",
            our_reading(disk.bytes("out.po")));
  // out.po is there from the run before, and neither run so far had --force.
  EXPECT_EQ(1, run_rsctool({"po", "reuse", "de.po", "out.po"}).status)
      << "an existing file is kept";
  ran =
      run_rsctool({"po", "reuse", "de.po", "out.po", "--not-fuzzy", "--force"});
  EXPECT_EQ(0, ran.status) << ran.err;
  ran = run_rsctool({"po", "import", "out.po", "--yes"});
  EXPECT_EQ(0, ran.status) << ran.err;
  // Both texts now read "Ja". Comparing the whole file also shows that texts 2 and 4 came through
  // the import unchanged.
  game[0].text = game[2].text = "Ja\xFE";
  EXPECT_EQ(make_rsc_bytes(game), disk.bytes(rsc_path));
}

TEST_F(PoCommand, ExportKeepsAnExistingFileUnlessForcedAndWritesNoLink) {
  // Not a PO file at all: the refusal depends on the name being taken, not on what the file holds.
  disk.put_file("de.po", "my translation");
  RSCTOOL_RUN_TYPE ran = run_rsctool({"po", "export", "de.po"});
  EXPECT_EQ(1, ran.status);
  EXPECT_TRUE(contains(ran.err, "de.po already exists; --force replaces it"));
  EXPECT_EQ("my translation", disk.bytes("de.po"));

  disk.put_file("elsewhere.txt", "kept");
  disk.put_link("linked.po", "elsewhere.txt");
  ran = run_rsctool({"po", "export", "linked.po", "--force"});
  EXPECT_EQ(0, ran.status) << ran.err;
  // The finished side file takes the place of the link itself. Had the export written through the
  // link, "kept" would be gone.
  EXPECT_EQ("kept", disk.bytes("elsewhere.txt"));
  EXPECT_TRUE(parsed(disk.bytes("linked.po")).entries.size() > 1);
  // The side file must not be left behind after the commit.
  EXPECT_FALSE(disk.exists("linked.po.new"));
}

// The resource file and its backup are never an export's output, by any
// name that leads to them: a link, another case, the backup's own name.
TEST_F(PoCommand, ExportNeverWritesOverTheResourceFileOrItsBackup) {
  const std::string before = disk.bytes(rsc_path);
  // The same bytes as the resource, so one string serves to check both files after each attempt.
  disk.put_file("arena2/text.bak", before);
  disk.put_link("mine.po", "arena2/text.rsc");
  // --force is given each time, because it must not lift this refusal. The names are the plain
  // one, the same in capitals, the backup, and a link whose own name gives nothing away.
  for (const char* name : {"arena2\\text.rsc", "ARENA2\\TEXT.RSC",
                           "arena2\\text.bak", "mine.po"}) {
    RSCTOOL_RUN_TYPE ran = run_rsctool({"po", "export", name, "--force"});
    EXPECT_EQ(1, ran.status) << name;
    EXPECT_TRUE(contains(ran.err, "is the resource file or its backup"))
        << name;
    EXPECT_EQ(before, disk.bytes(rsc_path)) << name;
    EXPECT_EQ(before, disk.bytes("arena2/text.bak")) << name;
  }
}

TEST(PoClients, GettextAcceptsEveryExportAndKeepsEveryEntry) {
  REQUIRE_TOOLS();
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(texts));
  write_host_file("arena2/de.rsc", translated_file());
  write_host_file("reading.py", polib_reading);
  std::string bin = rsctool_program();
  // Asserted, not expected: the checks below need the file. Each command overwrites out.txt and
  // err.txt, so a message has to be read before the next command runs.
  ASSERT_EQ(0, run_shell(bin + " po export game.pot > out.txt 2> err.txt"))
      << read_host_file("err.txt");
  ASSERT_EQ(0, run_shell(bin + " po export de.po --translation "
                               "'arena2\\de.rsc' > out.txt 2> err.txt"))
      << read_host_file("err.txt");
  for (const char* file : {"game.pot", "de.po"}) {
    std::string name = file;
    // msgfmt judges the syntax and header; its compiled output is not wanted.
    EXPECT_EQ(0,
              run_shell("msgfmt --check -o /dev/null " + name + " 2> err.txt"))
        << file << ": " << read_host_file("err.txt");
    EXPECT_EQ(0, run_shell("msgcat " + name + " -o cat.po 2> err.txt"))
        << read_host_file("err.txt");
    // Compares what the entries say, not how they are laid out; the byte for byte comparison has
    // its own test below.
    EXPECT_EQ(our_reading(read_host_file(name)),
              our_reading(read_host_file("cat.po")))
        << file << ": msgcat";
    EXPECT_EQ(0, run_shell("/usr/bin/python3 reading.py " + name +
                           " > polib.txt 2> err.txt"))
        << read_host_file("err.txt");
    // The script prints the same form as our_reading, so a reader that shares no code with ours
    // has to arrive at the same entries.
    EXPECT_EQ(our_reading(read_host_file(name)), read_host_file("polib.txt"))
        << file << ": polib";
  }
  // The template comes from the same texts, so the merge has nothing to update and must not lose,
  // add or mark an entry.
  EXPECT_EQ(0, run_shell("msgmerge --quiet de.po game.pot -o merged.po "
                         "2> err.txt"))
      << read_host_file("err.txt");
  EXPECT_EQ(our_reading(read_host_file("de.po")),
            our_reading(read_host_file("merged.po")));
}

// Texts of every length around the 79 columns, of words with every kind of
// character between which the gettext tools do or do not break a line.
std::vector<RSC_ENTRY_BYTES_TYPE> texts_to_wrap(uint32_t seed) {
  // The last word is 73 characters long and nearly fills a line by itself, which forces breaks
  // before and after it.
  const char* const words[] = {"Welcome",
                               "gold",
                               "pieces.",
                               "(see",
                               "map)",
                               "100%",
                               "$5",
                               "-",
                               "well-known",
                               "x/y",
                               "\"quoted\"",
                               "'single'",
                               "don't",
                               "\xAEoui\xAF",
                               "\xA8qu\x82?",
                               "\xADHola!",
                               "3.14",
                               "12,000",
                               "a|b",
                               "C:\\path",
                               "caf\x82",
                               "\xFF",
                               "90\xF8",
                               "\xF1"
                               "2",
                               "\x9B"
                               "5",
                               "\x9C"
                               "3",
                               "\x9D"
                               "7",
                               "\x9E",
                               "!!",
                               "?",
                               ";",
                               "[x]",
                               "{",
                               "}",
                               "{brace}",
                               "end.",
                               "...",
                               "\xC9\xCD\xBB",
                               "Lorem",
                               "ipsum",
                               "dolor",
                               "sit",
                               "amet,",
                               "consectetur",
                               "averyveryverylongwordthatrunsonandonwithoutanyp"
                               "laceatalltobreakitapartxyz"};
  // A single space takes four of the eight places, so about half the gaps are plain. The empty gap
  // runs two words together, which makes joins the word list alone does not have.
  const char* const gaps[] = {" ", " ", " ", " ", "  ", "", "\xFC", "\xFD"};
  uint32_t state = seed;
  // A linear congruential generator whose unsigned state wraps at 32 bits. The same seed gives the
  // same texts on every machine, so a failure can be repeated. The low eight bits are shifted away
  // because they repeat after short periods.
  auto next = [&](uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  std::vector<RSC_ENTRY_BYTES_TYPE> out;
  for (int16_t index = 1; index <= 300; ++index) {
    std::string text;
    // From 1 to 60 words for every third text, which spreads over several lines, and from 1 to 18
    // for the others, which end near the edge of the first. The 1 added keeps a text from being
    // empty.
    uint32_t count = 1 + next(index % 3 == 0 ? 60 : 18);
    for (uint32_t n = 0; n < count; ++n) {
      if (n > 0) text += gaps[next(std::size(gaps))];
      text += words[next(std::size(words))];
    }
    out.push_back({index, text + "\xFE"});
  }
  return out;
}

// msgcat and msgmerge, which rewrite every file they read, write ours as
// it is: a translator's diff shows translations, not layout.
TEST(PoClients, GettextLeavesEveryExportByteForByte) {
  REQUIRE_TOOLS();
  TEMP_DIR_TYPE dir;
  // Two seeds give different texts under the same 300 indexes, so that long msgids and long
  // msgstrs are both wrapped.
  write_host_file("arena2/text.rsc", make_rsc_bytes(texts_to_wrap(7)));
  write_host_file("arena2/de.rsc", make_rsc_bytes(texts_to_wrap(8)));
  std::string bin = rsctool_program();
  ASSERT_EQ(0, run_shell(bin + " po export game.pot > out.txt 2> err.txt"))
      << read_host_file("err.txt");
  // The language is named here because no PO was ever imported into de.rsc, so there is no record
  // to take it from.
  ASSERT_EQ(0, run_shell(bin + " po export de.po --language de --translation "
                               "'arena2\\de.rsc' > out.txt 2> err.txt"))
      << read_host_file("err.txt");
  for (const char* file : {"game.pot", "de.po"}) {
    std::string name = file;
    ASSERT_EQ(0, run_shell("msgcat " + name + " -o cat.po 2> err.txt"))
        << read_host_file("err.txt");
    // diff returns 0 only for equal files; what differs goes to diff.txt for the failure message.
    EXPECT_EQ(0, run_shell("diff " + name + " cat.po > diff.txt"))
        << file << ":\n"
        << read_host_file("diff.txt");
  }
  // Merging the template with itself leaves nothing to update, so a difference can come only from
  // how msgmerge writes the file.
  ASSERT_EQ(0, run_shell("msgmerge --quiet --previous game.pot game.pot "
                         "-o merged.pot 2> err.txt"))
      << read_host_file("err.txt");
  EXPECT_EQ(0, run_shell("diff game.pot merged.pot > diff.txt"))
      << read_host_file("diff.txt");
  // The merge takes the template's creation date, a minute later perhaps.
  ASSERT_EQ(0, run_shell("msgmerge --quiet --previous de.po game.pot -o "
                         "merged.po 2> err.txt && grep -v POT-Creation-Date "
                         "de.po > a.po && grep -v POT-Creation-Date merged.po "
                         "> b.po"))
      << read_host_file("err.txt");
  EXPECT_EQ(0, run_shell("diff a.po b.po > diff.txt"))
      << read_host_file("diff.txt");
}

// CSV and XLIFF keep no msgctxt: the converters tell the entries apart by
// their references, and the import finds the texts by them. Texts of one
// source, some translated and some not, are where matching by the source
// loses or gains translations.
TEST(PoClients, ToolkitRoundTripsKeepEveryTranslation) {
  REQUIRE_TOOLS();
  REQUIRE_TOOLKIT();
  TEMP_DIR_TYPE dir;
  std::vector<RSC_ENTRY_BYTES_TYPE> game = texts;
  // Texts 20 to 22 have the source "Yes" and 23 to 25 "No", so that a source alone does not tell
  // which text is meant.
  for (int16_t index = 20; index < 26; ++index) {
    game.push_back({index, index < 23 ? "Yes\xFE" : "No\xFE"});
  }
  write_host_file("arena2/text.rsc", make_rsc_bytes(game));
  std::string bin = rsctool_program();
  ASSERT_EQ(0, run_shell(bin + " po export game.pot > out.txt 2> err.txt"))
      << read_host_file("err.txt");
  write_host_file("de.po",
                  edited(read_host_file("game.pot"), [](PO_ENTRY_TYPE& entry) {
                    const std::string& context = entry.msgctxt.text;
                    // With 21 and 24 left untranslated and 25 given wording of its own, filling by
                    // source would give 21 and 24 a translation they should not have, or replace
                    // the one of 25.
                    if (context == "21" || context == "24")
                      return false;  // untranslated
                    if (context == "25") {
                      entry.msgstr[0].text = "Nein!";
                      return true;
                    }
                    return translate_first_entries(entry);
                  }));
  std::string direct = our_reading(read_host_file("de.po"));
  struct {
    const char* label;
    const char* commands;
  } trips[] = {
      {"csv with the template",
       "po2csv de.po de.csv && csv2po -t game.pot de.csv back.po"},
      {"csv alone", "po2csv de.po de.csv && csv2po de.csv back.po"},
      {"xliff", "po2xliff de.po de.xlf && xliff2po de.xlf back.po"},
  };
  for (const auto& trip : trips) {
    // The parentheses make the redirection cover both converters, and && passes on a failure of
    // the first.
    ASSERT_EQ(0, run_shell(std::string("(") + trip.commands +
                           ") > out.txt 2> err.txt"))
        << trip.label << ": " << read_host_file("err.txt");
    // Only this trip hands the template to the converter on the way back. The other two are held
    // to the result of the import alone.
    if (std::string(trip.label) == "csv with the template") {
      EXPECT_EQ(direct, our_reading(read_host_file("back.po"))) << trip.label;
    }
    // Imported, each gives the texts the PO itself gives.
    for (const char* po : {"de.po", "back.po"}) {
      // A fresh copy of the game for each PO on each trip, so texts from an earlier import cannot
      // make a later one look right.
      write_host_file(std::string("arena2/") + po + ".rsc",
                      make_rsc_bytes(game));
      ASSERT_EQ(0, run_shell(bin + " --file 'arena2\\" + po + ".rsc' po " +
                             "import --yes " + po + " > out.txt 2> err.txt"))
          << trip.label << " " << po << ": " << read_host_file("err.txt")
          << read_host_file("out.txt");
    }
    // Byte for byte the same resource, whether the PO went through the converters or not.
    EXPECT_EQ(read_host_file("arena2/de.po.rsc"),
              read_host_file("arena2/back.po.rsc"))
        << trip.label;
  }
}

// The README's way to a new version of the game, step by step: the
// translated file's every translation (a text another tool changed in it
// too) comes over, a changed source is fuzzy with its old source as gettext
// marks it, a dropped text is named, and the import into a copy of the new
// original gives the translated new version.
TEST(PoClients, ANewVersionOfTheGameKeepsEveryTranslation) {
  REQUIRE_TOOLS();
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/old.rsc",
                  make_rsc_bytes({{1, "Welcome\xFE"},
                                  {2, "Five gold pieces.\xFE"},
                                  {3, "The gate.\xFE"},
                                  {4, "Gone soon.\xFE"},
                                  {5, "Never translated.\xFE"},
                                  {9999, ""}}));
  // Against the old version, text 2 has a changed source, 4 is dropped and 6 is new, while 1, 3
  // and 5 stay the same. Each case is followed through the steps below.
  write_host_file("arena2/new.rsc",
                  make_rsc_bytes({{1, "Welcome\xFE"},
                                  {2, "Ten gold pieces.\xFE"},
                                  {3, "The gate.\xFE"},
                                  {5, "Never translated.\xFE"},
                                  {6, "A new text.\xFE"},
                                  {9999, ""}}));
  std::string bin = rsctool_program();
  auto run = [&](const std::string& command) {
    return run_shell(bin + " " + command + " > out.txt 2> err.txt");
  };
  // The old version, translated and imported; then another tool changes
  // text 3 in the translated file.
  ASSERT_EQ(0, run("--file 'arena2\\old.rsc' po export old.pot"));
  // The array is indexed by text number, with place 0 unused. index starts at 0, which the range
  // check turns away, so an entry whose context gives no number is left alone; text 5 is past the
  // end and stays untranslated.
  std::string de = edited(read_host_file("old.pot"), [](PO_ENTRY_TYPE& entry) {
    const char* german[] = {"", "Willkommen",
                            "F\xC3\xBCnf Goldst\xC3\xBC"
                            "cke.",
                            "Das Tor.", "Bald fort."};
    int16_t index = 0;
    int32_t occurrence = 0;
    parse_po_context(entry.msgctxt.text, index, occurrence);
    if (index < 1 || index > 4) return false;
    entry.msgstr[0].text = german[index];
    return true;
  });
  // The template's Language is empty. The import records the one set here, and the export with
  // --translation further down takes it from that record. The literal has to match the PO's own
  // spelling, with a backslash and an n; if it were not found, replace would throw.
  const std::string language = "\"Language: \\n\"";
  de.replace(de.find(language), language.size(), "\"Language: de\\n\"");
  write_host_file("de.po", de);
  write_host_file("arena2/old-de.rsc", read_host_file("arena2/old.rsc"));
  ASSERT_EQ(0, run("--file 'arena2\\old-de.rsc' po import de.po --yes"))
      << read_host_file("err.txt");
  // Kept to show at the end that importing into the new version did not touch it.
  std::string record = read_host_file("arena2/old-de.rsc.imported");
  // As the import left it, except for text 3. The PO holds the umlaut in UTF-8 as C3 BC, the
  // resource as the single byte 81.
  write_host_file("arena2/old-de.rsc",
                  make_rsc_bytes({{1, "Willkommen\xFE"},
                                  {2,
                                   "F\x81nf Goldst\x81"
                                   "cke.\xFE"},
                                  {3, "Das Tor, von Hand.\xFE"},
                                  {4, "Bald fort.\xFE"},
                                  {5, "Never translated.\xFE"},
                                  {9999, ""}}));

  // 1. The new template. 2. With the translator's own PO, gettext's merge;
  // the dry run names what another tool changed in the translated file.
  ASSERT_EQ(0, run("--file 'arena2\\new.rsc' po export new.pot"));
  // --previous makes msgmerge keep the old msgid beside a fuzzy entry, which previous_msgid is
  // checked for below.
  ASSERT_EQ(0, run_shell("msgmerge --quiet --previous de.po new.pot -o "
                         "merged.po 2> err.txt"))
      << read_host_file("err.txt");
  ASSERT_EQ(0, run("--file 'arena2\\old-de.rsc' po import de.po --dry-run"));
  EXPECT_TRUE(contains(read_host_file("err.txt"),
                       "text 3 was changed in arena2\\old-de.rsc since it was "
                       "imported"))
      << read_host_file("err.txt");
  // 2'. Or every translation of the translated file, whoever made it.
  ASSERT_EQ(0, run("--file 'arena2\\new.rsc' po export de-new.po "
                   "--translation 'arena2\\old-de.rsc' --translation-source "
                   "'arena2\\old.rsc'"))
      << read_host_file("err.txt");
  EXPECT_TRUE(contains(read_host_file("err.txt"),
                       "1 texts of arena2\\old-de.rsc have no text in "
                       "arena2\\new.rsc and are not exported: 4"))
      << read_host_file("err.txt");
  // Held in memory because step 3 edits these bytes and writes them back under the same name.
  std::string ours = read_host_file("de-new.po");
  PO_FILE_TYPE merged = parsed(read_host_file("merged.po"));
  PO_FILE_TYPE exported = parsed(ours);
  // No --language was given, so this came from the record beside old-de.rsc.
  EXPECT_EQ("de", po_header_field(exported.entries[0], "Language"));
  for (const PO_FILE_TYPE* po : {&merged, &exported}) {
    const PO_ENTRY_TYPE& two = po->entries[2];
    EXPECT_EQ("2", two.msgctxt.text);
    EXPECT_TRUE(two.is_fuzzy());
    EXPECT_EQ("Five gold pieces.", two.previous_msgid.text);
  }
  // The change made by the other tool is in the translated file but not in de.po, so this route
  // alone brings it along.
  EXPECT_EQ("Das Tor, von Hand.", exported.entries[3].msgstr[0].text);
  // Text 4 is gone from the new version, so entries[4] is text 5. Its text equals its source and
  // therefore counts as untranslated.
  EXPECT_EQ("", exported.entries[4].msgstr[0].text) << "never translated";
  EXPECT_FALSE(exported.entries[1].is_fuzzy());
  // gettext takes our marks as its own: a merge of ours changes no byte.
  ASSERT_EQ(0, run_shell("msgmerge --quiet --previous de-new.po new.pot -o "
                         "again.po 2> err.txt && grep -v POT-Creation-Date "
                         "de-new.po > a.po && grep -v POT-Creation-Date "
                         "again.po > b.po && diff a.po b.po > diff.txt"))
      << read_host_file("diff.txt") << read_host_file("err.txt");

  // 3. Reviewed: text 2 translated anew, its flag cleared. 4. Into a copy
  // of the new original.
  write_host_file("de-new.po", edited(ours, [](PO_ENTRY_TYPE& entry) {
                    if (entry.msgctxt.text != "2") return false;
                    entry.msgstr[0].text =
                        "Zehn Goldst\xC3\xBC"
                        "cke.";
                    entry.flags.clear();
                    entry.previous_msgid = PO_STRING_TYPE();
                    return true;
                  }));
  write_host_file("arena2/new-de.rsc", read_host_file("arena2/new.rsc"));
  ASSERT_EQ(0, run("--file 'arena2\\new-de.rsc' po import de-new.po --yes"))
      << read_host_file("err.txt");
  // Texts 5 and 6 had no translation and keep the words of the new original, text 3 has the
  // wording made by hand, and text 4 does not come back.
  EXPECT_EQ(make_rsc_bytes({{1, "Willkommen\xFE"},
                            {2,
                             "Zehn Goldst\x81"
                             "cke.\xFE"},
                            {3, "Das Tor, von Hand.\xFE"},
                            {5, "Never translated.\xFE"},
                            {6, "A new text.\xFE"},
                            {9999, ""}}),
            read_host_file("arena2/new-de.rsc"));
  EXPECT_EQ(record, read_host_file("arena2/old-de.rsc.imported"))
      << "the old translated file's record is its own";
}

// c-format marks exactly the msgids whose conversions gettext reads as
// meant, so that msgfmt --check takes the template and catches a
// translation that breaks one.
TEST(PoClients, MsgfmtChecksTheConversionsOfCFormatEntries) {
  REQUIRE_TOOLS();
  TEMP_DIR_TYPE dir;
  // In texts 2 and 5 a space follows the percent sign, and printf reads "% s" and "% o" as
  // conversions with the space flag though only a percentage is meant. Text 6 ends in a bare
  // percent sign, which is no valid conversion. Texts 1, 3 and 4 hold real ones, with "%%" as a
  // literal sign.
  const std::vector<RSC_ENTRY_BYTES_TYPE> sources = {
      {1, "%s hits %s for %d\xFE"},
      {2, "100% sure\xFE"},
      {3, "%d%% done\xFE"},
      {4, "Day %02u\xFCof %-12s\xFE"},
      {5, "50% of it\xFE"},
      {6, "%d and 20%\xFE"},
      {7, ""}};
  std::vector<RSC_ENTRY_BYTES_TYPE> german = sources;
  // The conversions come in another order than in the source, %d before the two %s, which would
  // hand printf arguments of the wrong type. Text 3 keeps its own, and the rest equal their
  // sources and get no msgstr.
  german[0].text = "%d ... %s ... %s\xFE";
  german[2].text = "%d%% fertig\xFE";
  write_host_file("arena2/text.rsc", make_rsc_bytes(sources));
  write_host_file("arena2/de.rsc", make_rsc_bytes(german));
  std::string bin = rsctool_program();
  ASSERT_EQ(
      0, run_shell(bin + " po export game.pot > out.txt 2> err.txt && " + bin +
                   " po export de.po --translation 'arena2\\de.rsc' "
                   "> out.txt 2> err.txt"))
      << read_host_file("err.txt");
  PO_FILE_TYPE po = parsed(read_host_file("game.pot"));
  // The header and six texts: the seventh has no bytes and no entry.
  ASSERT_EQ(7u, po.entries.size());
  // flagged[i] belongs to text i + 1, which is entries[i + 1] as the header comes first.
  const bool flagged[] = {true, false, true, true, false, false};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(flagged[i], po.entries[i + 1].has_flag("c-format"))
        << po.entries[i + 1].msgid.text;
  }
  EXPECT_EQ(0, run_shell("msgfmt --check -o /dev/null game.pot 2> err.txt"))
      << read_host_file("err.txt");
  EXPECT_NE(0, run_shell("msgfmt --check -o /dev/null de.po 2> err.txt"));
  // The message has to name the PO file, so that a msgfmt that failed to start does not pass for
  // one that found the fault.
  EXPECT_TRUE(contains(read_host_file("err.txt"), "de.po:"))
      << read_host_file("err.txt");
  // With the broken translation mended msgfmt takes the file.
  german[0].text = "%s trifft %s mit %d\xFE";
  write_host_file("arena2/de.rsc", make_rsc_bytes(german));
  // --force because de.po is still there from the first export.
  ASSERT_EQ(0, run_shell(bin + " po export de.po --force --translation "
                               "'arena2\\de.rsc' > out.txt 2> err.txt"));
  EXPECT_EQ(0, run_shell("msgfmt --check -o /dev/null de.po 2> err.txt"))
      << read_host_file("err.txt");
}

}  // namespace
