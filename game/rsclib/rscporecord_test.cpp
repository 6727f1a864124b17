/*
 * Tests the import decision and the import record. The first test runs po_outcome through a table
 * of states of file, translation and record. The second writes a record and reads it back, reads a
 * version 1 record, pins the checksum function to fixed values, and feeds the parser files it must
 * refuse.
 */
#include "game/rsclib/rscporecord.h"

#include <gtest/gtest.h>

#include <string>

#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscsum.h"

namespace {

TEST(PoOutcome, AppliesOnlyWhatUndoesNoOnesWork) {
  const std::string source = "Hello\xFE";
  const std::string old_translation = "Hallo\xFE";
  const std::string new_translation = "Servus\xFE";
  const std::string by_hand = "Moin\xFE";
  // Taken over the record's bytes, with their \xFE, as po_outcome sums the current text and the
  // translation in that form.
  uint64_t wrote_old = text_checksum(old_translation);
  struct {
    const char* label;
    const std::string& current;
    const std::string& translation;
    const uint64_t* last;
    PO_OUTCOME_TYPE outcome;
  } cases[] = {
      {"first import", source, old_translation, nullptr, PO_APPLY},
      {"again", old_translation, old_translation, &wrote_old, PO_ALREADY},
      {"updated translation", old_translation, new_translation, &wrote_old,
       PO_APPLY},
      {"changed in the file only", by_hand, old_translation, &wrote_old,
       PO_KEPT},
      {"changed on both sides", by_hand, new_translation, &wrote_old,
       PO_CONFLICT},
      {"changed, nothing recorded", by_hand, new_translation, nullptr,
       PO_CONFLICT},
      {"put back to the source", source, new_translation, &wrote_old, PO_APPLY},
  };
  for (const auto& c : cases) {
    // The msgid goes in as PO text while the other two stay record bytes, because po_outcome
    // exports the current text before it compares it with the msgid.
    EXPECT_EQ(c.outcome, po_outcome(po_text_of_record(source), c.translation,
                                    c.current, c.last))
        << c.label;
  }
}

TEST(PoRecord, ReadsBackAndRefusesWhatItDoesNotWrite) {
  PO_RECORD_TYPE record;
  record.language = "pt_BR";
  // The entries cover a repeated index, a negative one, and checksums of all zero and all one
  // bits. has_source must be true here, since reading version 2 sets it and the comparison
  // includes it.
  record.texts = {{"8751", {text_checksum("a"), text_checksum("b"), true}},
                  {"8751#2", {0, 0, true}},
                  {"-1", {~uint64_t{0}, 1, true}}};
  std::string written = write_po_record(record);
  PO_RECORD_TYPE back;
  RSC_FAULT_TYPE error;
  ASSERT_TRUE(parse_po_record(written, back, error)) << error.message;
  EXPECT_EQ(record, back);
  // The first version kept no sources and no Language.
  ASSERT_TRUE(parse_po_record("rsctool imported 1\n8751 0000000000000007\n",
                              back, error))
      << error.message;
  // The variable still held "pt_BR" from the parse above, so this also shows that parsing clears
  // old contents.
  EXPECT_EQ("", back.language);
  EXPECT_EQ(7u, back.texts["8751"].written);
  EXPECT_FALSE(back.texts["8751"].has_source);
  // Stored in records and manifests: the function never changes.
  EXPECT_EQ("f8bb92c91b3f5cc0", checksum_hex(text_checksum("")));
  // A changed checksum function would make the texts in existing records look edited by hand, so
  // these values must stay.
  EXPECT_EQ("8a9108024f8d1aad", checksum_hex(text_checksum("abcdefghi")));
  // Every one-byte change and every length of NULs tells apart.
  std::set<uint64_t> seen;
  std::string text(20, 'a');
  // The set ends with 42 sums: the base text, its 20 one-byte changes, and NUL strings of the 21
  // lengths from 0 to 20. An insert that finds its value already there reports a collision.
  seen.insert(text_checksum(text));
  for (size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    changed[i] = 'b';
    EXPECT_TRUE(seen.insert(text_checksum(changed)).second) << i;
  }
  for (size_t length = 0; length <= 20; ++length) {
    EXPECT_TRUE(seen.insert(text_checksum(std::string(length, '\0'))).second)
        << length;
  }
  // In order: empty, unknown version, short checksum, one checksum where version 2 needs two, a
  // language in version 1, a language after a text, a msgctxt that is no number, a digit that is
  // not hexadecimal, and an upper-case one.
  for (const char* bad :
       {"", "rsctool imported 3\n", "rsctool imported 1\n1 00\n",
        "rsctool imported 2\n1 0000000000000000\n",
        "rsctool imported 1\nlanguage de\n",
        "rsctool imported 2\n1 0000000000000000 0000000000000000\nlanguage "
        "de\n",
        "rsctool imported 1\nx 0000000000000000\n",
        "rsctool imported 1\n1 000000000000000G\n",
        "rsctool imported 1\n1 000000000000000A\n"}) {
    EXPECT_FALSE(parse_po_record(bad, back, error)) << bad;
  }
}

}  // namespace
