/*
 * Checks the way from resource records to PO entries and back: contexts, references, texts, whole
 * entries and the header. Most tests run a table of small cases through one function and compare
 * with literal results, and the contexts and texts are also read back to the value they came from.
 * The header test goes further, through write_po and parse_po, so it depends on the writer and the
 * reader as well.
 */
#include "game/rsclib/rscpotext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rsclib/rscporead.h"
#include "game/rsclib/rscpowrite.h"

namespace {

TEST(PoContext, WritesAndReadsOnlyItsOwnForms) {
  struct {
    int16_t index;
    int32_t occurrence;
    const char* context;
  } written[] = {{0, 1, "0"},
                 {8751, 1, "8751"},
                 {8751, 2, "8751#2"},
                 {-32768, 1, "-32768"},
                 {32767, 3, "32767#3"}};
  for (const auto& c : written) {
    EXPECT_EQ(c.context, po_context(c.index, c.occurrence));
    int16_t index = 0;
    int32_t occurrence = 0;
    ASSERT_TRUE(parse_po_context(c.context, index, occurrence)) << c.context;
    EXPECT_EQ(c.index, index);
    EXPECT_EQ(c.occurrence, occurrence);
  }
  // Each context has one spelling, so "-0", "007" and "+7" are refused although they could be read
  // as numbers, and "1#1" because a first occurrence is written without a suffix. 32768 and -32769
  // lie just outside int16_t.
  for (const char* bad : {"", "-", "-0", "007", "+7", "32768", "-32769", "1#",
                          "1#1", "1#02", "1#1999", "1 ", "a", "1#2#3"}) {
    int16_t index = 0;
    int32_t occurrence = 0;
    EXPECT_FALSE(parse_po_context(bad, index, occurrence)) << bad;
  }
}

// A reference names the text its msgctxt names, also as translate-toolkit
// quotes it; any other reference names none.
TEST(PoContext, ReferencesNameTheirTexts) {
  // "%23" is the percent-encoded "#", so "8751%232" is "8751#2", while "8751%23" would end in a
  // "#" without a number and names no text.
  struct {
    const char* reference;
    const char* context;  // null: none
  } cases[] = {{"8751", "8751"},       {"8751#2", "8751#2"},
               {"8751%232", "8751#2"}, {"-7", "-7"},
               {"text.c:12", nullptr}, {"8751%23", nullptr},
               {"8751 8752", nullptr}};
  for (const auto& c : cases) {
    std::string context;
    EXPECT_EQ(c.context != nullptr, po_reference_context(c.reference, context))
        << c.reference;
    if (c.context != nullptr) {
      EXPECT_EQ(c.context, context) << c.reference;
    }
  }
}

TEST(PoText, RecordsComeBackFromTheirText) {
  // Holds each byte value once, so the codes and the NUL also stand in the middle of a record, not
  // just at its end. Among the records below, "{x}" is plain text that looks like a token and must
  // still come back as the same bytes.
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  for (const std::string& record :
       {std::string("\xFE"), std::string("Hello\xFCworld\xFE"),
        std::string("\xFD\xFE"), std::string("a\xFC\xFE"),
        std::string("no end"), std::string("\x82t\xE9 {x}\xFF\xFE\xFE"),
        every + "\xFE"}) {
    std::string text = po_text_of_record(record);
    std::string back;
    RSC_FAULT_TYPE error;
    ASSERT_TRUE(po_record_of_text(text, back, error))
        << text << ": " << error.message;
    EXPECT_EQ(record, back) << text;
  }
  // The round trip above would pass with any reversible spelling; these literals fix the actual
  // one. 0xFC becomes a line break, the closing 0xFE leaves no trace after ordinary text, and 0x82
  // becomes the two UTF-8 bytes of e acute.
  EXPECT_EQ("Hello\nworld", po_text_of_record("Hello\xFCworld\xFE"));
  EXPECT_EQ("{centre}\n", po_text_of_record("\xFD\xFE"));
  EXPECT_EQ("\xC3\xA9t\xC3\xA9", po_text_of_record("\x82t\x82\xFE"));
}

TEST(PoText, RefusesWhatNoRecordHoldsWithItsPlace) {
  // Lines and columns count from 1, and a column is a character, not a byte: in the TAB case the
  // two bytes of e acute are column 1, so the TAB is column 2. The text that is too long has no
  // single place and reports 0, 0.
  struct {
    std::string text;
    int32_t line;
    int32_t column;
    const char* message;
  } cases[] = {
      {"ab\ncd\re", 2, 3, "carriage return"},
      {"\xEF\xBB\xBFx", 1, 1, "U+FEFF"},
      {"a\n\xC3\xA9\tb", 2, 2, "TAB"},
      {"a {bold}", 1, 3, "unknown token"},
      {"\xE2\x82\xAC", 1, 1, "U+20AC"},
      {"x{noend}y", 1, 2, "very end"},
      {std::string(65535, 'a'), 0, 0, "65,535"},
  };
  for (const auto& c : cases) {
    std::string record;
    RSC_FAULT_TYPE error;
    EXPECT_FALSE(po_record_of_text(c.text, record, error)) << c.text;
    EXPECT_EQ(c.line, error.line) << c.message;
    EXPECT_EQ(c.column, error.column) << c.message;
    EXPECT_NE(std::string::npos, error.message.find(c.message))
        << error.message;
    if (c.line > 0) {
      size_t offset = po_text_offset(c.text, c.line, c.column);
      EXPECT_LT(offset, c.text.size()) << c.message;
    }
  }
  EXPECT_EQ(5u, po_text_offset("ab\n\xC3\xA9x", 2, 2));
}

TEST(PoTextEntry, SaysWhereTheTextIsAndMarksWhatTheToolsWouldRefuse) {
  // The literal is split after \xFC because a "b" right behind it would be read as another hex
  // digit of the escape.
  PO_ENTRY_TYPE entry = po_text_entry(8751, 2, 7,
                                      "a\xFC"
                                      "b\xFE",
                                      nullptr);
  EXPECT_EQ("8751#2", entry.msgctxt.text);
  EXPECT_EQ("a\nb", entry.msgid.text);
  // The 4 bytes include the line break code and the closing 0xFE. The second comment belongs to an
  // occurrence after the first, here 2.
  EXPECT_EQ((std::vector<std::string>{
                "position 7, 4 bytes, 2 lines",
                "entry 2 of text index 8751; an import keeps it as it is"}),
            entry.extracted_comments);
  EXPECT_EQ("", entry.msgstr.at(0).text);
  EXPECT_FALSE(entry.is_fuzzy());

  // Only a line break at the very start or end has to agree with the source: "c" has one line
  // fewer than "a\nb" and is not fuzzy, while "c\n" and "\nc" are.
  struct {
    std::string translation;
    const char* msgstr;
    bool fuzzy;
  } cases[] = {
      {"a\xFC"
       "b\xFE",
       "", false},  // the same text: not translated
      {"c\xFC"
       "d\xFE",
       "c\nd", false},
      {"c\xFE", "c", false},
      {"c\xFC\xFE", "c\n", true},
      {"\xFC"
       "c\xFE",
       "\nc", true},
  };
  for (const auto& c : cases) {
    entry = po_text_entry(1, 1, 0,
                          "a\xFC"
                          "b\xFE",
                          &c.translation);
    EXPECT_EQ(c.msgstr, entry.msgstr.at(0).text);
    EXPECT_EQ(c.fuzzy, entry.is_fuzzy()) << c.msgstr;
  }
}

// A translation of an older version's text: none where it is still that
// text, fuzzy with the older source where the source changed since.
TEST(PoTextEntry, ATranslationOfAnOlderSourceIsFuzzyWithThatSource) {
  const std::string now = "Ten gold pieces.\xFE";
  const std::string before = "Five gold pieces.\xFE";
  const std::string german =
      "F\x81nf Goldst\x81"
      "cke.\xFE";
  // The translation was made from a text that differs from the present one, so it is kept but
  // marked, and the old text goes into previous_msgid.
  PO_ENTRY_TYPE entry = po_text_entry(1, 1, 0, now, &german, &before);
  EXPECT_TRUE(entry.is_fuzzy());
  EXPECT_TRUE(entry.previous_msgid.present);
  EXPECT_EQ("Five gold pieces.", entry.previous_msgid.text);
  EXPECT_EQ(
      "F\xC3\xBCnf Goldst\xC3\xBC"
      "cke.",
      entry.msgstr[0].text);

  entry = po_text_entry(1, 1, 0, now, &german, &now);
  EXPECT_FALSE(entry.is_fuzzy()) << "the same source";
  EXPECT_FALSE(entry.previous_msgid.present);

  // The translation differs from the present text but equals the source it was made from. Compared
  // with the present text alone, the old English line would pass for a translation.
  entry = po_text_entry(1, 1, 0, now, &before, &before);
  EXPECT_EQ("", entry.msgstr[0].text) << "never translated";
  EXPECT_FALSE(entry.is_fuzzy());
}

TEST(PoHeader, DeclaresUtf8AndTheFile) {
  // The values go by field order, and the first four fields are all strings, so swapping two of
  // them in the struct would still compile and fill the wrong ones.
  PO_HEADER_INFO_TYPE info{"text.rsc", "2026-12-22 10:05+0000", "", "rsctool 1",
                           true};
  PO_FILE_TYPE po;
  po.entries.push_back(po_header_entry(info));
  PO_FILE_TYPE again;
  std::vector<RSC_FAULT_TYPE> errors;
  // Writing and parsing first shows that the header fields survive the escaping and line splitting
  // of the file format. The two ASSERTs must hold before entries[0] is read.
  ASSERT_TRUE(parse_po(write_po(po), again, errors));
  ASSERT_EQ(1u, again.entries.size());
  const PO_ENTRY_TYPE& header = again.entries[0];
  EXPECT_TRUE(header.is_header());
  EXPECT_TRUE(header.is_fuzzy());
  EXPECT_TRUE(po_header_is_utf8(header));
  EXPECT_EQ("text.rsc", po_header_field(header, "Project-Id-Version"));
  EXPECT_EQ("2026-12-22 10:05+0000",
            po_header_field(header, "POT-Creation-Date"));
  EXPECT_EQ("rsctool 1", po_header_field(header, "X-Generator"));

  info.language = "de";
  info.template_file = false;
  EXPECT_EQ("de", po_header_field(po_header_entry(info), "Language"));

  // A header built by hand, since po_header_entry is expected to declare UTF-8; its charset is
  // neither UTF-8 nor ASCII.
  PO_ENTRY_TYPE latin;
  latin.msgstr.emplace_back();
  latin.msgstr[0].text = "Content-Type: text/plain; charset=ISO-8859-1\n";
  EXPECT_FALSE(po_header_is_utf8(latin));
}

}  // namespace
