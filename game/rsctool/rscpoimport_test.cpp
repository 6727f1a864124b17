/*
 * Drives the PO import from a finished export to the rebuilt resource file, and judges each run by
 * its exit status, its messages and the bytes left behind. The fixture cases export a template,
 * change entries through a callback handed to edited, import the result and compare with the
 * expected file. What one import records decides how the next one treats a text, so several cases
 * import twice or more on the same disk. The fault cases run on a fake disk whose nth write,
 * rename or read fails, counting n up until a run gets through without meeting the fault. The
 * later cases start the built program in a temporary directory, for memory limits, the gettext
 * tools and inputs it must refuse.
 */
#include "game/rsctool/rscpoimport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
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
// The import's own note of what it wrote and in which Language, kept beside the resource file. A
// later import needs it to tell its own earlier work from a change made by another tool.
const char* const record_path = "arena2/text.rsc.imported";
// The order matters to the cases that index, insert or erase by position: element 0 is text 1,
// element 1 is text 2, element 2 is text 3.
const std::vector<RSC_ENTRY_BYTES_TYPE>& texts = po_sample_texts;
using PoCommand = PO_COMMAND_TEST_TYPE;

// The whole round trip on the sample: the template has the right entries and tokens, and importing
// a translation of it gives the expected file byte for byte, with the old bytes kept as the
// backup.
TEST_F(PoCommand, TemplateTranslatedAndImportedGivesTheTranslatedFile) {
  std::string pot = export_template();
  PO_FILE_TYPE po = parsed(pot);
  // The sizes agree although the PO has a header besides: the nine entries are the header and
  // eight texts, so one element of texts gets no entry of its own.
  ASSERT_EQ(texts.size(), po.entries.size()) << "the header and each text";
  EXPECT_TRUE(po.entries[0].is_header());
  EXPECT_EQ("text.rsc", po_header_field(po.entries[0], "Project-Id-Version"));
  // One string for each entry after the header, in file order. The loop below indexes it by i - 1,
  // so a text added to the sample that gets an entry needs its context here too.
  const char* contexts[] = {"1", "2", "3", "4", "5", "6", "-7", "1#2"};
  for (size_t i = 1; i < po.entries.size(); ++i) {
    EXPECT_EQ(contexts[i - 1], po.entries[i].msgctxt.text);
    EXPECT_EQ("", po.entries[i].msgstr[0].text);
  }
  EXPECT_EQ("{centre}\nCentred{centre}\nlines", po.entries[2].msgid.text);
  EXPECT_EQ("caf\xC3\xA9 {{brace} {nul}{tab}{1B}{variant}end{end}after",
            po.entries[3].msgid.text);
  // The token stands for a text that lacks its closing FE byte, so that the import can put it back
  // without one.
  EXPECT_EQ("no end code{noend}", po.entries[5].msgid.text);

  RSCTOOL_RUN_TYPE ran = import(edited(pot, translate_first_entries));
  EXPECT_EQ(0, ran.status) << ran.err;
  // The eight texts split into six that are translated and two that are not: 4 and the later entry
  // 1#2.
  EXPECT_TRUE(contains(ran.out,
                       "6 texts change, 0 already translated, 0 kept as "
                       "changed in the file; skipped: 2 untranslated"))
      << ran.out;
  EXPECT_EQ(translated_file(), disk.bytes(rsc_path));
  EXPECT_EQ(make_rsc_bytes(texts), disk.bytes("arena2/text.bak"));
}

// A file in Latin-1 is told how to convert, not each byte that is not
// UTF-8.
TEST_F(PoCommand, APoInAnotherCharsetGetsTheHintToConvertIt) {
  std::string pot = export_template();
  const std::string before = disk.bytes(rsc_path);
  std::string latin = edited(pot, [](PO_ENTRY_TYPE& entry) {
    if (entry.msgctxt.text != "1") return false;
    // The lone byte E9 is é in Latin-1 but not valid UTF-8, so a reader that went on past the
    // charset would complain about it as well.
    entry.msgstr[0].text = "caf\xE9";
    return true;
  });
  const std::string utf8 = "charset=UTF-8";
  latin.replace(latin.find(utf8), utf8.size(), "charset=ISO-8859-1");
  RSCTOOL_RUN_TYPE ran = import(latin);
  expect_untouched(before, ran, "latin-1");
  // Comparing the position with 0 makes this message the first thing printed, not merely one among
  // others.
  EXPECT_EQ(0u, ran.err.find("rsctool: de.po:"
                             "3:1: the file declares text/plain; "
                             "charset=ISO-8859-1; only UTF-8 is read (msgconv "
                             "--to-code=UTF-8 converts it)\n"))
      << ran.err;
  EXPECT_FALSE(contains(ran.err, "valid UTF-8 character")) << ran.err;
}

// Importing the same PO twice must find nothing to do the second time, and a revised translation
// must replace the earlier one without a conflict, since the file still holds what the last import
// wrote.
TEST_F(PoCommand, ReimportTouchesOnlyWhatTheTranslationChanged) {
  std::string pot = export_template();
  ASSERT_EQ(0, import(edited(pot, translate_first_entries)).status);
  std::string translated = disk.bytes(rsc_path);
  // With the first import's backup gone, a backup found after the second run could only come from
  // that run.
  disk.remove("arena2/text.bak");

  RSCTOOL_RUN_TYPE again = import(edited(pot, translate_first_entries));
  EXPECT_EQ(0, again.status) << again.err;
  EXPECT_TRUE(contains(again.out, "0 texts change, 6 already translated"))
      << again.out;
  EXPECT_TRUE(contains(again.out, "Nothing to change."));
  EXPECT_FALSE(disk.exists("arena2/text.bak"));

  // An updated translation of text 2 replaces the earlier one unasked.
  std::string updated = edited(pot, [](PO_ENTRY_TYPE& entry) {
    if (!translate_first_entries(entry)) return false;
    // Of the six translated texts only this one differs from the first import, which gives the 1
    // and 5 counted below.
    if (entry.msgctxt.text == "2") entry.msgstr[0].text = "Zentriert";
    return true;
  });
  RSCTOOL_RUN_TYPE update = import(updated);
  EXPECT_EQ(0, update.status) << update.err;
  EXPECT_TRUE(contains(update.out, "1 text changes, 5 already translated"))
      << update.out;
  EXPECT_EQ("", update.err);
}

// Follows two hand edits through a dry run, a refusal and both ways to settle a conflict. Text 1
// changed only in the file and is kept; text 2 changed in the file and in the translation, which
// is the conflict. The runs share one disk, so each relies on the one before having left the file
// alone.
TEST_F(PoCommand, ATextAnotherToolChangedIsNeverOverwrittenSilently) {
  std::string pot = export_template();
  ASSERT_EQ(0, import(edited(pot, translate_first_entries)).status);
  ASSERT_EQ(translated_file(), disk.bytes(rsc_path));
  disk.remove("arena2/text.bak");
  // Another tool changes texts 1 and 2 in the translated file.
  std::vector<RSC_ENTRY_BYTES_TYPE> changed = translated_entries();
  changed[0].text = "by hand one\xFE";
  changed[1].text = "by hand two\xFE";
  std::string changed_file = make_rsc_bytes(changed);
  disk.put_file(rsc_path, changed_file);

  // The translation changes text 2 as well: text 1 is kept, 2 conflicts.
  std::string updated = edited(pot, [](PO_ENTRY_TYPE& entry) {
    if (!translate_first_entries(entry)) return false;
    if (entry.msgctxt.text == "2") entry.msgstr[0].text = "Zentriert";
    return true;
  });
  // A dry run shows the whole plan beside the conflict: the clean change
  // of text 5, with --show its diff and the conflict's.
  RSCTOOL_RUN_TYPE planned = import(edited(updated,
                                           [](PO_ENTRY_TYPE& entry) {
                                             if (entry.msgctxt.text != "5")
                                               return false;
                                             // Text 5 is still as the import left it, so its new
                                             // translation is a plain change. The token stays in,
                                             // because the text had no end byte before.
                                             entry.msgstr[0].text =
                                                 "Ohne Ende{noend}";
                                             return true;
                                           }),
                                    {"--dry-run", "--show"});
  expect_untouched(changed_file, planned, "dry run");
  // The six translated texts add up: 5 changes, 2 is in conflict, 3, 6 and -7 are already
  // translated, and 1 is kept.
  EXPECT_TRUE(contains(planned.out,
                       "1 text changes, 1 in conflict, 3 already translated, "
                       "1 kept as changed in the file"))
      << planned.out;
  EXPECT_TRUE(contains(planned.out, "+Ohne Ende{noend}\n")) << planned.out;
  EXPECT_TRUE(contains(planned.out, "+Zentriert\n")) << planned.out;
  EXPECT_TRUE(contains(planned.err, "text 2: conflict")) << planned.err;
  // Without --on-conflict the one conflict stops the whole import, although text 1 alone would
  // only have been kept with a notice.
  RSCTOOL_RUN_TYPE refused = import(updated);
  expect_untouched(changed_file, refused, "conflict");
  EXPECT_TRUE(contains(refused.err,
                       "de.po:19:1: text 1 was changed in "
                       "arena2\\text.rsc since it was imported"))
      << refused.err;
  EXPECT_TRUE(contains(refused.err, "text 2: conflict")) << refused.err;
  EXPECT_TRUE(contains(refused.err, "1 conflict; nothing changed"));

  // Keeping the file's text settles the conflict for this run only: the next run, with replace,
  // must still find it. The two runs also cover both spellings of the option, with a space and
  // with an equals sign.
  RSCTOOL_RUN_TYPE kept = import(updated, {"--on-conflict", "keep"});
  EXPECT_EQ(0, kept.status) << kept.err;
  EXPECT_EQ(changed_file, disk.bytes(rsc_path));

  RSCTOOL_RUN_TYPE replaced = import(updated, {"--on-conflict=replace"});
  EXPECT_EQ(0, replaced.status) << replaced.err;
  // Only text 2 is replaced. Text 1 was not in conflict, as its translation is the same as at the
  // last import, so replace does not reach it.
  EXPECT_TRUE(contains(replaced.out, "1 text changes")) << replaced.out;
  changed[1].text = "Zentriert\xFE";
  EXPECT_EQ(make_rsc_bytes(changed), disk.bytes(rsc_path));
  EXPECT_EQ("by hand one\xFE", changed[0].text) << "still kept";
}

// Entries that are not finished translations are passed over and counted by kind, and do not make
// the run fail.
TEST_F(PoCommand, SkipsAndCountsFuzzyObsoleteAndUntranslatedEntries) {
  std::string pot = export_template();
  std::string po = edited(pot, [](PO_ENTRY_TYPE& entry) {
    if (!translate_first_entries(entry)) return false;
    if (entry.msgctxt.text == "1") entry.flags.push_back("fuzzy");
    if (entry.msgctxt.text == "2") entry.obsolete = true;
    // An emptied msgstr counts as untranslated, so text 3 joins 4 and 1#2 for the three expected
    // below, while 5, 6 and -7 remain as the three changes.
    if (entry.msgctxt.text == "3") entry.msgstr[0].text.clear();
    return true;
  });
  RSCTOOL_RUN_TYPE ran = import(po, {"--dry-run"});
  EXPECT_EQ(0, ran.status) << ran.err;
  EXPECT_TRUE(contains(ran.out,
                       "3 texts change, 0 already translated, 0 kept as "
                       "changed in the file; skipped: 3 untranslated, 1 "
                       "fuzzy, 1 obsolete"))
      << ran.out;
  EXPECT_EQ(make_rsc_bytes(texts), disk.bytes(rsc_path)) << "a dry run";
  RSCTOOL_RUN_TYPE shown = import(po, {"--dry-run", "--show"});
  EXPECT_TRUE(contains(shown.out,
                       "--- arena2\\text.rsc 5\n+++ de.po 5\n@@ -1,1 +1,1 "
                       "@@\n-no end code{noend}\n+NO END CODE{noend}\n"))
      << shown.out;
}

// character where marker starts in it.
std::string place_in(const std::string& po, const std::string& needle,
                     const std::string& marker) {
  size_t at = po.find(needle);
  EXPECT_NE(std::string::npos, at) << needle;
  if (at == std::string::npos) return "?";
  // On the first line rfind gives npos, and adding 1 wraps it to 0, the start of the file. A
  // needle that begins with a line break finds that very break, so the place is then on the line
  // after it.
  size_t line_start = po.rfind('\n', at) + 1;
  auto line =
      1 + std::count(po.begin(),
                     po.begin() + static_cast<std::ptrdiff_t>(line_start),
                     '\n');
  size_t mark = po.find(marker, line_start);
  size_t column = 1;
  for (size_t i = line_start; i < mark; ++i) {
    // Counts characters, not bytes: a UTF-8 continuation byte, 10xxxxxx, adds nothing. In msgstr
    // "x² y■" twelve characters stand before the square, so it is at column 13, though its first
    // byte is the fourteenth.
    column += (static_cast<unsigned char>(po[i]) & 0xC0) != 0x80;
  }
  return "de.po:" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

// The rebuild changes only the first entry of a text index; a translated
// later one is left out with a warning, and the rest is imported.
TEST_F(PoCommand, ATranslatedLaterEntryIsSkippedWithAWarning) {
  std::string po = edited(export_template(), [](PO_ENTRY_TYPE& entry) {
    if (entry.msgctxt.text == "1#2") entry.msgstr[0].text = "new";
    return translate_first_entries(entry);
  });
  RSCTOOL_RUN_TYPE ran = import(po);
  EXPECT_EQ(0, ran.status) << ran.err;
  EXPECT_TRUE(contains(ran.err, place_in(po, "msgctxt \"1#2\"", "msgctxt") +
                                    "text 1#2: the rebuild changes only the "
                                    "first entry of a text index; its "
                                    "translation is skipped"))
      << ran.err;
  // The later entry has a count of its own, apart from the untranslated ones, because it does have
  // a translation.
  EXPECT_TRUE(contains(ran.out, ", 1 later entry of a text index\n"))
      << ran.out;
  EXPECT_EQ(translated_file(), disk.bytes(rsc_path));
  // Not recorded as written: a later import still finds it untranslated.
  EXPECT_FALSE(contains(disk.bytes("arena2/text.rsc.imported"), "1#2"));
}

// The PO's header with its Language.
std::string in_language(std::string po, const std::string& language) {
  // Matches only a header whose Language is still empty, as the exported template has it, so this
  // works once on a PO and not on its own result.
  const std::string field = "\"Language: \\n\"";
  size_t at = po.find(field);
  EXPECT_NE(std::string::npos, at);
  if (at != std::string::npos) {
    po.replace(at, field.size(), "\"Language: " + language + "\\n\"");
  }
  return po;
}

// An older PO imported after a newer one would put back the translation of
// an older source, and a French one would replace a German import: both
// are listed as stale, and applied only when asked.
TEST_F(PoCommand, AnOlderSourceOrAnotherLanguageIsStaleUntilAllowed) {
  std::string pot = export_template();
  // This import records de and the sources it was translated from, which is what the two later PO
  // files are compared with.
  std::string newer = in_language(edited(pot, translate_first_entries), "de");
  ASSERT_EQ(0, import(newer).status);
  std::string imported = disk.bytes(rsc_path);

  std::string older =
      in_language(edited(pot,
                         [](PO_ENTRY_TYPE& entry) {
                           if (entry.msgctxt.text != "1") {
                             return translate_first_entries(entry);
                           }
                           // The same text with another msgid than the one recorded looks like a
                           // translation of an older source, whatever its msgstr says.
                           entry.msgid.text = "Welcome, old";
                           entry.msgstr[0].text = "ALT";
                           return true;
                         }),
                  "de");
  RSCTOOL_RUN_TYPE listed = import(older, {"--dry-run"});
  // A stale text is left out with a notice and the run still succeeds, unlike a conflict, which
  // fails it.
  EXPECT_EQ(0, listed.status) << listed.err;
  EXPECT_TRUE(
      contains(listed.err, place_in(older, "msgctxt \"1\"", "msgctxt") +
                               "text 1: stale: translated from another source "
                               "than the last import's; left as it is "
                               "(--allow-stale applies it)"))
      << listed.err;
  EXPECT_TRUE(contains(listed.out, "0 texts change, 1 stale, 5 already"))
      << listed.out;
  RSCTOOL_RUN_TYPE skipped = import(older);
  EXPECT_EQ(0, skipped.status) << skipped.err;
  EXPECT_EQ(imported, disk.bytes(rsc_path));
  RSCTOOL_RUN_TYPE allowed = import(older, {"--allow-stale"});
  EXPECT_EQ(0, allowed.status) << allowed.err;
  // The import adds the closing FE byte itself; the PO has only the letters.
  EXPECT_TRUE(contains(disk.bytes(rsc_path), "ALT\xFE")) << "applied";

  // Another Language makes every change stale, first or again.
  std::string french =
      in_language(edited(pot,
                         [](PO_ENTRY_TYPE& entry) {
                           if (!translate_first_entries(entry)) {
                             return false;
                           }
                           // Every translated text has to differ from what is in the file, or it
                           // would count as already translated and not show that a change is
                           // stale.
                           entry.msgstr[0].text.insert(0, "fr ");
                           return true;
                         }),
                  "fr");
  std::string before = disk.bytes(rsc_path);
  RSCTOOL_RUN_TYPE refused = import(french);
  EXPECT_EQ(0, refused.status) << refused.err;
  EXPECT_TRUE(contains(refused.err,
                       "de.po:3:1: Language fr, but the last import into "
                       "arena2\\text.rsc was of de: every change is stale"))
      << refused.err;
  EXPECT_TRUE(contains(refused.err,
                       "text 2: stale: a translation into another Language"))
      << refused.err;
  EXPECT_EQ(before, disk.bytes(rsc_path));
  EXPECT_EQ(0, import(french, {"--allow-stale"}).status);
  // Once allowed, the French import becomes the last one, so the record must now name fr for the
  // next comparison.
  EXPECT_TRUE(
      contains(disk.bytes("arena2/text.rsc.imported"), "\nlanguage fr\n"));
}

// Each case breaks the PO in one way, often at several places, and expects all its faults from a
// single run with line and column. No case has to restore the file, since none may change it.
TEST_F(PoCommand, EveryFaultIsReportedWithItsPlaceAndNothingChanges) {
  std::string pot = export_template();
  std::string before = disk.bytes(rsc_path);
  struct FAULT_TYPE {
    const char* needle;  // on the line of the fault
    const char* marker;  // where on it
    const char* message;
  };
  // The change runs after the usual translation, so everything but the named entries is a sound
  // PO. The expected place is worked out from the edited PO, not written down, except where a
  // message itself names a line.
  struct {
    const char* label;
    std::function<void(PO_ENTRY_TYPE&)> change;
    std::vector<FAULT_TYPE> faults;
  } cases[] = {
      {"no such text",
       [](PO_ENTRY_TYPE& entry) {
         // With its reference still saying 5, the entry would be reported for contradicting it, as
         // in the next case, and not for naming an unknown text.
         entry.references.clear();
         if (entry.msgctxt.text == "5") entry.msgctxt.text = "50";
       },
       {{"msgctxt \"50\"", "msgctxt",
         "msgctxt \"50\" names no text of arena2\\text.rsc"}}},
      {"a msgctxt that its reference contradicts",
       [](PO_ENTRY_TYPE& entry) {
         // The PO now has two entries with msgctxt "3"; the needle therefore includes the start of
         // the msgid to find the changed one.
         if (entry.msgctxt.text == "5") entry.msgctxt.text = "3";
       },
       {{"msgctxt \"3\"\nmsgid \"no", "msgctxt",
         "msgctxt \"3\" and the reference 5 name different texts; one of "
         "them was changed"}}},
      {"tokens, characters and length",
       [](PO_ENTRY_TYPE& entry) {
         // The line break splits the msgstr over several quoted lines, so this also checks that a
         // fault on a continued line gets that line's number.
         if (entry.msgctxt.text == "1") entry.msgstr[0].text = "a\nb {bold}";
         if (entry.msgctxt.text == "5") entry.msgstr[0].text = "x\xE2\x82\xAC";
         if (entry.msgctxt.text == "6") {
           // 70000 letters and the end byte that the import adds make the 70001 bytes of the
           // message.
           entry.msgstr[0].text = std::string(70000, 'x');
         }
       },
       {{"\"b {bold}\"", "{bold}", "unknown token {bold}"},
        {"\"x\xE2\x82\xAC\"", "\xE2\x82\xAC",
         "U+20AC EURO SIGN: the game's character set has no such letter"},
        {"msgstr \"xxx", "msgstr", "the text is 70001 bytes long"}}},
      {"every character the game cannot show",
       [](PO_ENTRY_TYPE& entry) {
         if (entry.msgctxt.text == "1") {
           // Two letters on one line, each reported at its own column; the second column is right
           // only if the two bytes of the first count as one character.
           entry.msgstr[0].text = "x\xC2\xB2 y\xE2\x96\xA0";
         }
         if (entry.msgctxt.text == "5") entry.msgstr[0].text = "\xC2\xA0";
       },
       {{"\"x\xC2\xB2", "\xC2\xB2",
         "U+00B2 SUPERSCRIPT TWO: the game's character set has no such "
         "letter"},
        {"y\xE2\x96\xA0", "\xE2\x96\xA0",
         "U+25A0 BLACK SQUARE: the game's character set has no such letter"},
        {"\"\xC2\xA0", "\xC2\xA0",
         "U+00A0 NO-BREAK SPACE: the game's character set has no such "
         "letter"}}},
      {"a second entry of one text",
       [](PO_ENTRY_TYPE& entry) {
         entry.references.clear();
         if (entry.msgctxt.text == "2") entry.msgctxt.text = "1";
         entry.msgid.text += "x";
       },
       {{"\nmsgctxt \"1\"\nmsgid \"\"\n\"{centre}", "msgctxt",
         "text 1 is in the file twice, at line 18 and here"}}},
  };
  for (const auto& c : cases) {
    std::string po = edited(pot, [&](PO_ENTRY_TYPE& entry) {
      translate_first_entries(entry);
      c.change(entry);
      // Every entry is reported as changed, since the case may have altered one that the
      // translation leaves alone.
      return true;
    });
    RSCTOOL_RUN_TYPE ran = import(po);
    expect_untouched(before, ran, c.label);
    for (const FAULT_TYPE& fault : c.faults) {
      std::string place = place_in(po, fault.needle, fault.marker);
      EXPECT_TRUE(contains(ran.err, place + fault.message))
          << c.label << "\n"
          << place << fault.message << "\n"
          << ran.err;
    }
  }
  // The reader's faults come all at once, too.
  std::string broken = pot;
  // The 11 characters are msgctxt "2" with both quotes, and the new string lacks the last one. The
  // fault is expected at the opening quote, column 9.
  broken.replace(broken.find("msgctxt \"2\""), 11, "msgctxt \"2");
  // A backslash with q is no escape sequence. It stands well after the first fault, so finding
  // both shows that the reader goes on after an error.
  broken.replace(broken.find("msgid \"negative\""), 16, "msgid \"neg\\q\"");
  RSCTOOL_RUN_TYPE ran = import(broken);
  expect_untouched(before, ran, "syntax");
  EXPECT_TRUE(contains(ran.err, place_in(broken, "msgctxt \"2\n", "\"") +
                                    "the string has no closing quote"))
      << ran.err;
  EXPECT_TRUE(contains(
      ran.err, place_in(broken, "msgid \"neg", "\\q") + "an escape sequence"))
      << ran.err;
  EXPECT_TRUE(contains(ran.err, "rsctool: nothing changed"));

  std::string latin = pot;
  latin.replace(latin.find("charset=UTF-8"), 13, "charset=ISO-8859-1");
  ran = import(latin);
  expect_untouched(before, ran, "charset");
  EXPECT_TRUE(contains(ran.err, "only UTF-8 is read")) << ran.err;
}

// Every failed write leaves what was there: the previous PO file whole and
// no work file; the resource file old or new, whole, and its record absent
// or matching.
TEST(PoFaults, EveryFailedWriteLeavesTheFilesWhole) {
  std::string original = make_rsc_bytes(texts);
  // There is no need to know how many writes an export makes: n grows until a run ends without
  // reaching the nth write, and that run must succeed. Each pass has a fresh disk, so that no pass
  // sees what another left.
  for (int n = 1;; ++n) {
    FAKE_DISK_TYPE disk(rsc_path, original);
    disk.put_file("game.pot", "the previous template");
    disk.fail_nth(FAKE_DISK_TYPE::WRITE, n);
    // Declared after disk, so it is destroyed first and does not outlive the disk it points to.
    OPS_SWAP_TYPE swap(&disk);
    RSCTOOL_RUN_TYPE ran = run_rsctool({"po", "export", "game.pot", "--force"});
    if (!disk.fault_fired()) {
      EXPECT_EQ(0, ran.status) << ran.err;
      break;
    }
    EXPECT_EQ(1, ran.status) << "write " << n;
    EXPECT_EQ("the previous template", disk.bytes("game.pot")) << "write " << n;
    EXPECT_FALSE(disk.exists("game.pot.new")) << "write " << n;
  }
  std::string pot;
  {
    FAKE_DISK_TYPE disk(rsc_path, original);
    OPS_SWAP_TYPE swap(&disk);
    ASSERT_EQ(0, run_rsctool({"po", "export", "game.pot"}).status);
    // The PO is made once, on a disk without faults, so that the loop below tests the import's
    // writes alone.
    pot = edited(disk.bytes("game.pot"), translate_first_entries);
  }
  int faults = 0;
  for (int n = 1;; ++n) {
    FAKE_DISK_TYPE disk(rsc_path, original);
    disk.put_file("de.po", pot);
    disk.fail_nth(FAKE_DISK_TYPE::WRITE, n);
    OPS_SWAP_TYPE swap(&disk);
    RSCTOOL_RUN_TYPE ran = run_rsctool({"po", "import", "de.po", "--yes"});
    std::string now = disk.bytes(rsc_path);
    if (!disk.fault_fired()) {
      EXPECT_EQ(0, ran.status) << ran.err;
      EXPECT_EQ(translated_file(), now);
      break;
    }
    ++faults;
    EXPECT_TRUE(now == original || now == translated_file()) << "write " << n;
    // A failure must mean the old file. The reverse is not required: a write may fail and the run
    // still end with 0, as long as the file is whole, old or new.
    if (ran.status != 0) {
      EXPECT_EQ(original, now) << "write " << n;
    }
    // A record beside the old file would claim an import that did not happen, and the next import
    // would then take the old texts for changes made by another tool.
    if (now == original) {
      EXPECT_FALSE(disk.exists(record_path)) << "write " << n;
    }
    EXPECT_FALSE(disk.exists("text.ttt")) << "write " << n;
    EXPECT_FALSE(disk.exists(std::string(record_path) + ".new"))
        << "write " << n;
  }
  // Guards the loop itself: if faults stopped firing, it would end on its first pass and prove
  // nothing.
  EXPECT_GT(faults, 1);
}

// Every rename the import makes refused by the host (EPERM, as in a sticky
// directory on another user's file): a run that fails leaves the file and
// its backup as they were, with or without a previous backup, and a failed
// last rename says the host's reason.
TEST(PoFaults, EveryRefusedRenameLeavesTheBackupAsItWasAndSaysWhy) {
  std::string original = make_rsc_bytes(texts);
  std::string pot;
  {
    FAKE_DISK_TYPE disk(rsc_path, original);
    OPS_SWAP_TYPE swap(&disk);
    ASSERT_EQ(0, run_rsctool({"po", "export", "game.pot"}).status);
    pot = edited(disk.bytes("game.pot"), translate_first_entries);
  }
  for (bool previous : {true, false}) {
    int said_why = 0;
    // As with the writes, n goes up until no nth rename is made. The two rounds differ in whether
    // a backup is there beforehand, since an import that fails must neither lose an old backup nor
    // leave a new one.
    for (int n = 1;; ++n) {
      std::string label = "rename " + std::to_string(n) +
                          (previous ? ", previous backup" : ", no backup");
      FAKE_DISK_TYPE disk(rsc_path, original);
      if (previous) disk.put_file("arena2/text.bak", "the previous backup");
      disk.put_file("de.po", pot);
      disk.fail_nth(FAKE_DISK_TYPE::RENAME, n, 1 /* EPERM */);
      OPS_SWAP_TYPE swap(&disk);
      RSCTOOL_RUN_TYPE ran = run_rsctool({"po", "import", "de.po", "--yes"});
      if (!disk.fault_fired()) break;
      // The run got by without this rename, so there is no failure to check.
      if (ran.status == 0) continue;
      EXPECT_EQ(original, disk.bytes(rsc_path)) << label;
      // A backup exists after a failed run exactly when there was one before it.
      EXPECT_EQ(previous, disk.exists("arena2/text.bak")) << label;
      if (previous) {
        EXPECT_EQ("the previous backup", disk.bytes("arena2/text.bak"))
            << label;
      }
      if (contains(ran.err, "(Operation not permitted); nothing changed")) {
        ++said_why;
      }
    }
    // Just one of the refused renames may end in this message, in either round; the others fail or
    // recover in their own way.
    EXPECT_EQ(1, said_why) << (previous ? "previous backup" : "no backup");
  }
}

// Every failed read, of the PO file or of a current text (a long one is
// read apart from the file's buffer), changes nothing and says which file;
// a run whose every read succeeds imports every translation.
TEST(PoFaults, EveryFailedReadChangesNothing) {
  std::vector<RSC_ENTRY_BYTES_TYPE> long_texts = texts;
  // Text 20 goes in after texts 1 and 2, so that short texts lie on both sides of the long one.
  // Its number is not used by the sample.
  long_texts.insert(long_texts.begin() + 2,
                    {20, std::string(20000, 'w') + "\xFE"});
  std::string original = make_rsc_bytes(long_texts);
  std::string po;
  std::string expected;
  {
    FAKE_DISK_TYPE disk(rsc_path, original);
    OPS_SWAP_TYPE swap(&disk);
    ASSERT_EQ(0, run_rsctool({"po", "export", "game.pot"}).status);
    po = edited(disk.bytes("game.pot"), translate_first_entries);
    disk.put_file("de.po", po);
    ASSERT_EQ(0, run_rsctool({"po", "import", "de.po", "--yes"}).status);
    expected = disk.bytes(rsc_path);
    // If the import changed nothing, the old and new bytes could not be told apart below.
    ASSERT_NE(original, expected);
  }
  int faults = 0;
  for (int n = 1;; ++n) {
    FAKE_DISK_TYPE disk(rsc_path, original);
    disk.put_file("de.po", po);
    disk.fail_nth(FAKE_DISK_TYPE::READ, n);
    OPS_SWAP_TYPE swap(&disk);
    RSCTOOL_RUN_TYPE ran = run_rsctool({"po", "import", "de.po", "--yes"});
    if (!disk.fault_fired()) {
      EXPECT_EQ(0, ran.status) << ran.err;
      break;
    }
    ++faults;
    std::string now = disk.bytes(rsc_path);
    // A failed read that the run recovers from is allowed, but then the whole translation must
    // have arrived, not part of it.
    if (ran.status == 0) {
      EXPECT_EQ(expected, now) << "read " << n;
    } else {
      EXPECT_EQ(original, now) << "read " << n;
      EXPECT_TRUE(contains(ran.err, "de.po") || contains(ran.err, "text.rsc"))
          << "read " << n << ": " << ran.err;
    }
    EXPECT_FALSE(disk.exists("text.ttt")) << "read " << n;
  }
  EXPECT_GT(faults, 3);
}

// A PO file large enough to be read in parts imports as well in a process
// whose memory is limited (a limit that the threads' own stacks and heaps
// would use up), and to the same file. POSIX only, as the next: ulimit.
// A resource file of 1400 texts of text_bytes bytes each in arena2/ (its
// bytes in original), and de.po beside it: its export with the first
// entries translated, as the built rsctool writes it.
void write_large_import(size_t text_bytes, std::string& original) {
  // Returns through a parameter because the ASSERT macros need a void function. They leave only
  // this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
  std::vector<RSC_ENTRY_BYTES_TYPE> many;
  for (int16_t i = 0; i < 1400; ++i) {
    many.push_back(
        {i, "Text " + std::string(text_bytes, static_cast<char>('a' + i % 26)) +
                "\xFE"});
  }
  many.push_back({30000, ""});
  original = make_rsc_bytes(many);
  write_host_file("arena2/text.rsc", original);
  ASSERT_EQ(0, run_shell(rsctool_program() +
                         " po export game.pot > out.txt 2> err.txt"))
      << read_host_file("err.txt");
  write_host_file("de.po",
                  edited(read_host_file("game.pot"), translate_first_entries));
}

// Runs the import once without a limit to get the expected file, then under each limit, and
// compares the bytes.
TEST(PoLimits, ALargeImportRunsWithinAMemoryLimit) {
  if (!memory_can_be_exhausted) {
    GTEST_SKIP() << "the sanitizers need more address space than the limit "
                    "leaves";
  }
  TEMP_DIR_TYPE dir;
  std::string original;
  ASSERT_NO_FATAL_FAILURE(write_large_import(800, original));
  // 1400 texts of 800 letters are 1.12 million bytes, and their translations about as much again,
  // which together pass the 2097152 asked for here. With a smaller text_bytes the case would fail
  // here and not quietly test less.
  ASSERT_GT(read_host_file("de.po").size(), size_t{1} << 21)
      << "large enough for parts";
  std::string bin = rsctool_program();
  ASSERT_EQ(0, run_shell(bin + " po import de.po --yes > out.txt 2> err.txt"))
      << read_host_file("err.txt");
  std::string expected = read_host_file("arena2/text.rsc");
  // Both limits are in units of 1024 bytes: -v bounds the whole address space, -d the data
  // segment. They are set in the shell started for the one command, so the test process keeps its
  // own limits.
  for (const char* limit : {"-v 60000", "-d 60000"}) {
    write_host_file("arena2/text.rsc", original);
    // The file and the record go back together: with the old file but a record of the last import,
    // the texts would look as if another tool had changed them.
    std::remove("arena2/text.rsc.imported");
    EXPECT_EQ(0, run_shell(std::string("ulimit ") + limit + " && " + bin +
                           " po import de.po --yes > out.txt 2> err.txt"))
        << limit << ": " << read_host_file("err.txt");
    EXPECT_EQ(expected, read_host_file("arena2/text.rsc")) << limit;
  }
}

// Memory that runs out ends the run with our message, status 2 and the
// resource file as it was, with nothing written beside it, for the import
// and for a check against the same PO file, under either limit.
TEST(PoLimits, RunningOutOfMemoryEndsTheRunWithAMessage) {
  if (!memory_can_be_exhausted) {
    GTEST_SKIP() << "the sanitizers need more address space than the limit "
                    "leaves";
  }
  TEMP_DIR_TYPE dir;
  std::string original;
  // At 8000 letters the sources alone come to 11.2 million bytes, above the 10485760 checked next.
  ASSERT_NO_FATAL_FAILURE(write_large_import(8000, original));
  ASSERT_GT(read_host_file("de.po").size(), size_t{10} << 20)
      << "more than the limits leave";
  std::string bin = rsctool_program();
  struct {
    const char* command;
    const char* says;
  } commands[] = {
      {" po import de.po --yes",
       "rsctool: out of memory while running po import\n"},
      {" check --source de.po", "rsctool: out of memory while running check\n"},
  };
  // The second limit is 10240000 bytes, less than the PO file by itself. The commands need no
  // reset in between, as each must leave everything as it found it.
  for (const char* limit : {"-v 20000", "-d 10000"}) {
    for (const auto& c : commands) {
      int status = run_shell(std::string("ulimit ") + limit + " && " + bin +
                             c.command + " > out.txt 2> err.txt");
      EXPECT_EQ(2, status) << limit << c.command;
      // The whole of the error output is compared, so nothing may be printed besides the one
      // message.
      EXPECT_EQ(c.says, read_host_file("err.txt")) << limit << c.command;
      // A plain comparison inside EXPECT_TRUE keeps a failure from printing two files of over
      // eleven million bytes each.
      EXPECT_TRUE(original == read_host_file("arena2/text.rsc"))
          << limit << c.command;
      for (const char* left :
           {"arena2/text.rsc.imported", "arena2/text.ttt", "arena2/text.bak"}) {
        EXPECT_FALSE(std::filesystem::exists(left))
            << limit << c.command << left;
      }
    }
  }
}

// The translation passes through the tools as a translator's day leaves it:
// re-wrapped, sorted, commented, merged with a newer template that changed
// one source (fuzzy) and dropped one text (obsolete). The import applies
// exactly the reviewed translations.
TEST(PoClients, AFileTheToolsReworkedImportsCorrectly) {
  REQUIRE_TOOLS();
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(texts));
  write_host_file("arena2/de.rsc", translated_file());
  std::string bin = rsctool_program();
  ASSERT_EQ(0, run_shell(bin + " po export de.po --translation "
                               "'arena2\\de.rsc' > out.txt"));
  // The newer game: text 1 says something else, text 3 is gone.
  std::vector<RSC_ENTRY_BYTES_TYPE> newer = texts;
  // The literal is split because f is a hexadecimal digit: written as one, the escape would take
  // it in and no longer be the byte FC. The strings in wanted are split for the same reason where
  // a C follows.
  newer[0].text =
      "Welcome\xFC"
      "friends\xFE";
  // From here on the positions shift: in newer, element 1 is text 2, 2 is text 4, 3 is text 5, 4
  // is text 6 and 5 is text -7.
  newer.erase(newer.begin() + 2);
  write_host_file("arena2/new.rsc", make_rsc_bytes(newer));
  ASSERT_EQ(0, run_shell(bin + " --file 'arena2\\new.rsc' po export new.pot "
                               "> out.txt"));
  // Each tool reads the file the one before it wrote. The sed step puts a comment and a reference
  // of another kind above text 5, and --previous makes msgmerge keep the old source of a fuzzy
  // entry in #| lines.
  std::string script =
      "msgcat --width=24 de.po -o wrapped.po && "
      "msgcat --sort-output wrapped.po -o sorted.po && "
      "sed -i 's/^msgctxt \"5\"/# checked by the team\\n#: somewhere:5\\n&/' "
      "sorted.po && "
      "msgmerge --quiet --previous sorted.po new.pot -o merged.po";
  ASSERT_EQ(0, run_shell(script + " 2> err.txt")) << read_host_file("err.txt");
  std::string merged = read_host_file("merged.po");
  EXPECT_TRUE(
      contains(merged, "#| msgid \"\"\n#| \"Welcome\\n\"\n#| \"friend\""))
      << merged;
  EXPECT_TRUE(contains(merged, "#~ msgctxt \"3\"")) << merged;

  // Into the newer game file: every reviewed translation, none of the
  // fuzzy or obsolete ones.
  ASSERT_EQ(0, run_shell(bin + " --file 'arena2\\new.rsc' po import "
                               "merged.po --yes > out.txt 2> err.txt"))
      << read_host_file("err.txt");
  std::string out = read_host_file("out.txt");
  // Untranslated are 4 and 1#2, fuzzy is 1, whose source changed, and obsolete is 3, which the
  // newer file no longer has.
  EXPECT_TRUE(contains(out, "skipped: 2 untranslated, 1 fuzzy, 1 obsolete"))
      << out;
  // Starting from the newer file means that text 1 must keep its new wording: its translation is
  // only fuzzy and must not be applied.
  std::vector<RSC_ENTRY_BYTES_TYPE> wanted = newer;
  wanted[1].text =
      "\xFD"
      "CENTRED\xFD"
      "LINES\xFE";
  // No FE at the end, as the source had none; the {noend} token carried that through all the
  // tools.
  wanted[3].text = "NO END CODE";
  wanted[4].text =
      "\xFC"
      "STARTS AND ENDS WITH A BREAK\xFC\xFE";
  wanted[5].text = "NEGATIVE\xFE";
  EXPECT_EQ(make_rsc_bytes(wanted), read_host_file("arena2/new.rsc"));
}

}  // namespace

namespace {

// The translation file named by the user is refused at once when it is no
// regular file or beyond any translation's size, before anything is read.
// POSIX only: a FIFO (an oversized file, below, is refused on every host).
TEST(PoProgram, AFifoTranslationIsRefusedAtOnce) {
  TEMP_DIR_TYPE dir;
  std::string original = make_rsc_bytes(texts);
  write_host_file("arena2/text.rsc", original);
  std::string bin = rsctool_program();
  ASSERT_EQ(0, run_shell("mkfifo fifo.po"));
  struct {
    const char* args;
    const char* says;
    int status;  // check: 2, it could not run
  } cases[] = {
      {"po import fifo.po --yes", "rsctool: fifo.po: not a regular file\n", 1},
      {"check --source fifo.po", "rsctool: fifo.po: not a regular file\n", 2},
  };
  for (const auto& c : cases) {
    // Opening a FIFO that nobody writes to would wait forever. If the program did so, timeout
    // would end it with status 124, which fails the comparison and does not hang the test run.
    EXPECT_EQ(c.status, run_shell("timeout 20 " + bin + " " + c.args +
                                  " > out.txt 2> err.txt"))
        << c.args;
    EXPECT_EQ(0u, read_host_file("err.txt").find(c.says))
        << c.args << ": " << read_host_file("err.txt");
  }
  EXPECT_EQ(original, read_host_file("arena2/text.rsc"));
  EXPECT_FALSE(std::filesystem::exists("arena2/text.bak"));
  EXPECT_FALSE(std::filesystem::exists("text.ttt"));
}

// The same refusal for size, run without a shell so that it works on every host, and for the check
// given its PO file as a plain argument.
TEST(PoProgram, AnOversizedTranslationIsRefusedAtOnce) {
  TEMP_DIR_TYPE dir;
  std::string original = make_rsc_bytes(texts);
  write_host_file("arena2/text.rsc", original);
  // Sparse: its size is the fault, not its bytes.
  write_host_file("huge.po", "");
  // 600 MiB is 629145600 bytes, above the 536870912 of the limit. Extending an empty file makes it
  // that large without writing the bytes.
  std::filesystem::resize_file("huge.po", uintmax_t{600} << 20);
  const char* const says =
      "rsctool: huge.po: larger than the 536870912 bytes a translation file "
      "may have\n";
  struct {
    std::vector<std::string> args;
    int status;  // check: 2, it could not run
  } cases[] = {
      {{"po", "import", "huge.po", "--yes"}, 1},
      {{"check", "huge.po"}, 2},
  };
  for (const auto& c : cases) {
    PEXEC_RUN_TYPE run = run_program(rsctool_program(), c.args);
    EXPECT_EQ(c.status, run.status) << c.args[0];
    EXPECT_EQ(0u, run.err.find(says)) << c.args[0] << ": " << run.err;
  }
  EXPECT_EQ(original, read_host_file("arena2/text.rsc"));
  EXPECT_FALSE(std::filesystem::exists("arena2/text.bak"));
  EXPECT_FALSE(std::filesystem::exists("text.ttt"));
}

// A translation that changes no text: the run says so and writes nothing
// beside the resource file, not even the import record.
TEST(PoProgram, AnImportThatChangesNothingWritesNothing) {
  struct {
    const char* label;
    const char* po;
  } cases[] = {
      {"an empty file", ""},
      {"only untranslated entries",
       "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; "
       "charset=UTF-8\\n\"\n\nmsgctxt \"1\"\nmsgid \"Welcome\"\n"
       "msgstr \"\"\n"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that the listing below shows only what this run left.
    TEMP_DIR_TYPE dir;
    std::string original = make_rsc_bytes(texts);
    write_host_file("arena2/text.rsc", original);
    write_host_file("de.po", c.po);
    PEXEC_RUN_TYPE run =
        run_program(rsctool_program(), {"po", "import", "de.po", "--yes"});
    EXPECT_EQ(0, run.status) << c.label << ": " << run.err;
    EXPECT_TRUE(contains(run.out, "Nothing to change.\n"))
        << c.label << ": " << run.out;
    EXPECT_EQ(original, read_host_file("arena2/text.rsc")) << c.label;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("arena2")) {
      names.push_back(entry.path().filename().string());
    }
    // Comparing the whole listing catches any extra file, whatever its name, where a check for the
    // backup and the record would miss others.
    EXPECT_EQ(std::vector<std::string>{"text.rsc"}, names) << c.label;
  }
}

}  // namespace
