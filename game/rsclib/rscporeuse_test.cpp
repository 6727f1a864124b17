/*
 * Runs the reuse on a small PO file with agreeing, disagreeing, fuzzy and empty entries, once
 * marking the result fuzzy and once not.
 */
#include "game/rsclib/rscporeuse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a live singular entry with one msgstr, the shape that reuse considers; an empty msgstr
// stands for an untranslated text.
PO_ENTRY_TYPE entry_of(const char* context, const char* msgid,
                       const char* msgstr, bool fuzzy = false) {
  PO_ENTRY_TYPE entry;
  entry.msgctxt.present = true;
  entry.msgctxt.text = context;
  entry.msgid.present = true;
  entry.msgid.text = msgid;
  entry.msgstr.emplace_back();
  entry.msgstr[0].present = true;
  entry.msgstr[0].text = msgstr;
  if (fuzzy) entry.flags.push_back("fuzzy");
  return entry;
}

// Only what a translated entry of the same source says, only where every
// translated entry of it says the same, only into entries nobody touched.
TEST(PoReuse, FillsUntranslatedEntriesOfATranslatedSource) {
  PO_FILE_TYPE po;
  // "Yes" has one valid donor, as the fuzzy "Jein" neither gives nor disputes a translation. "No"
  // has two that differ, and "Maybe" has only a fuzzy one. Index 1 in the checks below is
  // therefore msgctxt "2".
  po.entries = {entry_of("1", "Yes", "Ja"),
                entry_of("2", "Yes", ""),
                entry_of("3", "No", "Nein"),
                entry_of("4", "No", "Nee"),
                entry_of("5", "No", ""),
                entry_of("6", "Yes", "Jein", true),
                entry_of("7", "Maybe", "Vielleicht", true),
                entry_of("8", "Maybe", ""),
                entry_of("9", "", "")};
  // Copied before the first run, which changes po in place; the second run needs the entry still
  // empty.
  PO_FILE_TYPE exact = po;
  PO_REUSE_RESULT_TYPE result = po_reuse_translations(po, true);
  EXPECT_EQ(1, result.filled);
  // Only "No" counts; "Yes" would too if fuzzy entries were taken as donors.
  EXPECT_EQ(1, result.differing) << "No";
  EXPECT_EQ("Ja", po.entries[1].msgstr[0].text);
  EXPECT_TRUE(po.entries[1].is_fuzzy());
  EXPECT_EQ(
      std::vector<std::string>{
          " Reused from text 1, which has the same source."},
      po.entries[1].translator_comments);
  EXPECT_EQ("", po.entries[4].msgstr[0].text) << "translated two ways";
  EXPECT_EQ("Jein", po.entries[5].msgstr[0].text) << "a fuzzy one is kept";
  EXPECT_EQ("", po.entries[7].msgstr[0].text) << "a fuzzy one gives none";

  EXPECT_EQ(1, po_reuse_translations(exact, false).filled);
  EXPECT_EQ("Ja", exact.entries[1].msgstr[0].text);
  EXPECT_FALSE(exact.entries[1].is_fuzzy());
}

}  // namespace
