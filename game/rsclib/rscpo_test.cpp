/*
 * Checks the PO reader and writer, and the conversions between PO entries and the records of a
 * resource file, with files and records built in memory. Most reader tests go through two helpers:
 * one expects a sound file and hands back its entries, the other expects a broken one and hands
 * back its faults. The reader can take a file whole, cut into pieces or in several parts at once,
 * and one text dump of entries, places and faults is what these ways are compared by. The later
 * tests cover contexts, record texts, the header, the outcome of an import and the record of what
 * was imported.
 */
#include "game/rsclib/rscpo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// One line for each fault, in the order reported. It serves as the message of a failed check and
// also as half of what reading_of compares, so whatever is left out here, such as a fault's file,
// is not compared there either.
std::string describe(const std::vector<RSC_FAULT_TYPE>& errors) {
  std::string out;
  for (const RSC_FAULT_TYPE& error : errors) {
    out += std::to_string(error.line) + ":" + std::to_string(error.column) +
           ": " + error.message + "\n";
  }
  return out;
}

// EXPECT and not ASSERT, because an ASSERT of GoogleTest returns without a value and so cannot
// stand in a function that returns one. A test therefore goes on after a failed parse, and a
// caller has to check the number of entries, or use at(), before it relies on one.
PO_FILE_TYPE parse_ok(const std::string& bytes) {
  PO_FILE_TYPE po;
  std::vector<RSC_FAULT_TYPE> errors;
  EXPECT_TRUE(parse_po(bytes, po, errors)) << describe(errors);
  return po;
}

// The entries are dropped, so a test that also wants what was read in spite of the faults calls
// parse_po itself.
std::vector<RSC_FAULT_TYPE> parse_errors(const std::string& bytes) {
  PO_FILE_TYPE po;
  std::vector<RSC_FAULT_TYPE> errors;
  EXPECT_FALSE(parse_po(bytes, po, errors)) << bytes;
  return errors;
}

// What a translator's tool leaves: a header, wrapped strings, escapes, every
// comment kind, a fuzzy entry with its previous source, a plural entry and
// obsolete ones, in CR LF.
const char* const tool_file =
    "\xEF\xBB\xBF# Translation of the texts.\r\n"
    "msgid \"\"\r\n"
    "msgstr \"\"\r\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n"
    "\"Language: de\\n\"\r\n"
    "\r\n"
    "#  a translator's note\r\n"
    "#. position 0, 12 bytes, 2 lines\r\n"
    "#: text.rsc:1\r\n"
    "#, fuzzy,  c-format\r\n"
    "#| msgctxt \"1\"\r\n"
    "#| msgid \"Old \"\r\n"
    "#| \"source\"\r\n"
    "msgctxt \"1\"\r\n"
    "msgid \"\"\r\n"
    "\"Hello\\n\"\r\n"
    "\"\\\"world\\\" \\t\\101\\x42\"   \"!\"\r\n"
    "msgstr \"Hallo \xC3\xA9\"\r\n"
    "\r\n"
    "msgctxt \"2\"\r\n"
    "msgid \"one\"\r\n"
    "msgid_plural \"many\"\r\n"
    "msgstr[0] \"eins\"\r\n"
    "msgstr[1] \"viele\"\r\n"
    "#, fuzzy\r\n"
    "#~| msgid \"was\"\r\n"
    "#~ msgctxt \"3\"\r\n"
    "#~ msgid \"gone\"\r\n"
    "#~ msgstr \"\"\r\n"
    "#~ \"weg\"\r\n";

TEST(ParsePo, ReadsWhatTranslatorsToolsWrite) {
  PO_FILE_TYPE po = parse_ok(tool_file);
  // Later lines index entries up to 3, so a wrong count has to end the test here.
  ASSERT_EQ(4u, po.entries.size());
  const PO_ENTRY_TYPE& header = po.entries[0];
  EXPECT_TRUE(header.is_header());
  // A field is asked for without its colon, and the value comes back without the space before it
  // or the line break after it: "Language: de\n" gives "de".
  EXPECT_EQ("de", po_header_field(header, "Language"));
  EXPECT_TRUE(po_header_is_utf8(header));
  // The space after "#" stays, since it belongs to a translator comment, while the byte order mark
  // before the "#" does not get into the text.
  EXPECT_EQ(std::vector<std::string>{" Translation of the texts."},
            header.translator_comments);

  const PO_ENTRY_TYPE& first = po.entries[1];
  EXPECT_EQ(std::vector<std::string>{"  a translator's note"},
            first.translator_comments);
  EXPECT_EQ(std::vector<std::string>{"position 0, 12 bytes, 2 lines"},
            first.extracted_comments);
  EXPECT_EQ(std::vector<std::string>{"text.rsc:1"}, first.references);
  EXPECT_EQ((std::vector<std::string>{"fuzzy", "c-format"}), first.flags);
  EXPECT_TRUE(first.is_fuzzy());
  EXPECT_FALSE(first.is_translated());
  EXPECT_EQ("1", first.previous_msgctxt.text);
  EXPECT_EQ("Old source", first.previous_msgid.text);
  EXPECT_EQ("1", first.msgctxt.text);
  // Three pieces on two lines, after the empty one beside the keyword, make one string. Octal \101
  // is A and hexadecimal \x42 is B; the "!" comes from a second piece on the same line.
  EXPECT_EQ("Hello\n\"world\" \tAB!", first.msgid.text);
  EXPECT_EQ("Hallo \xC3\xA9", first.msgstr.at(0).text);
  EXPECT_EQ(14, first.msgctxt.keyword.line);
  EXPECT_EQ(7, first.place.line);

  const PO_ENTRY_TYPE& plural = po.entries[2];
  EXPECT_EQ("many", plural.msgid_plural.text);
  ASSERT_EQ(2u, plural.msgstr.size());
  EXPECT_EQ("viele", plural.msgstr[1].text);
  // No blank line parts this entry from the "#, fuzzy" below it. A comment after a complete msgstr
  // opens the next entry, so the flag goes to the obsolete one and this one stays translated.
  EXPECT_TRUE(plural.is_translated());

  const PO_ENTRY_TYPE& gone = po.entries[3];
  EXPECT_TRUE(gone.obsolete);
  EXPECT_FALSE(gone.is_header());
  EXPECT_EQ("was", gone.previous_msgid.text);
  EXPECT_EQ("weg", gone.msgstr.at(0).text);
}

// Only contents are compared, not places or pieces: the input has CR LF and its own wrapping, the
// output has LF and the writer's wrapping, so the offsets differ even when nothing is lost.
TEST(ParsePo, WrittenBackReadsAsTheSameEntries) {
  PO_FILE_TYPE po = parse_ok(tool_file);
  std::string written = write_po(po);
  PO_FILE_TYPE again = parse_ok(written);
  ASSERT_EQ(po.entries.size(), again.entries.size());
  for (size_t i = 0; i < po.entries.size(); ++i) {
    const PO_ENTRY_TYPE& a = po.entries[i];
    const PO_ENTRY_TYPE& b = again.entries[i];
    EXPECT_EQ(a.translator_comments, b.translator_comments) << i;
    EXPECT_EQ(a.extracted_comments, b.extracted_comments) << i;
    EXPECT_EQ(a.references, b.references) << i;
    EXPECT_EQ(a.flags, b.flags) << i;
    EXPECT_EQ(a.previous_msgid.text, b.previous_msgid.text) << i;
    // Presence is compared and not just text, because an entry without msgctxt and one with an
    // empty msgctxt have the same text but are not the same entry; a header must have none.
    EXPECT_EQ(a.msgctxt.present, b.msgctxt.present) << i;
    EXPECT_EQ(a.msgid.text, b.msgid.text) << i;
    EXPECT_EQ(a.msgid_plural.text, b.msgid_plural.text) << i;
    ASSERT_EQ(a.msgstr.size(), b.msgstr.size()) << i;
    for (size_t n = 0; n < a.msgstr.size(); ++n) {
      EXPECT_EQ(a.msgstr[n].text, b.msgstr[n].text) << i;
    }
    EXPECT_EQ(a.obsolete, b.obsolete) << i;
  }
  // A string of several lines is split after each line break.
  EXPECT_NE(
      std::string::npos,
      written.find("msgid \"\"\n\"Hello\\n\"\n\"\\\"world\\\" \\tAB!\"\n"))
      << written;
}

// Each case gives the place and a part of the message of the first fault; later faults are left
// open. Columns count characters: in the case with 0xFF, the two bytes of the accented letter are
// column 8, so the bad byte is at 9. Where bad UTF-8 comes out of an escape, as with \303, the
// fault is placed at the keyword and not at a byte.
TEST(ParsePo, RefusesEachFaultWithItsPlace) {
  struct {
    const char* file;
    int32_t line;
    int32_t column;
    const char* message;
  } cases[] = {
      {"msgid \"a\"\nmsgstr \"b\n", 2, 8, "no closing quote"},
      {"msgid \"a\\q\"\nmsgstr \"\"\n", 1, 9, "escape"},
      {"msgid \"a\\0\"\nmsgstr \"\"\n", 1, 9, "NUL"},
      {"msgid \"a\"\nmsgstr \"\" x\n", 2, 11, "after the string"},
      {"msgid \"a\"\n", 1, 1, "without msgstr"},
      {"msgstr \"a\"\n", 1, 1, "follows no msgid"},
      {"msgctxt \"a\"\nmsgctxt \"b\"\nmsgid \"\"\nmsgstr \"\"\n", 2, 1,
       "second msgctxt"},
      {"msgid \"a\"\nmsgid \"b\"\nmsgstr \"\"\n", 2, 1, "second msgid"},
      {"msgid \"a\"\nmsgstr \"\"\nmsgstr \"\"\n", 3, 1, "second msgstr"},
      {"msgid \"a\"\nmsgstr[0] \"\"\n", 2, 1, "without msgid_plural"},
      {"msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[1] \"\"\n", 3, 1, "msgstr[0]"},
      {"msgid \"a\"\n# note\nmsgstr \"\"\n", 2, 1, "comment inside"},
      {"msgid \"a\"\nmsgtext \"\"\n", 2, 1, "unknown keyword 'msgtext'"},
      {"\"a\"\n", 1, 1, "follows no keyword"},
      {"msgid \"a\"\n#~ msgstr \"\"\n", 2, 4, "mixes obsolete"},
      {"msgid \"\xC3\xA9\xFF\"\nmsgstr \"\"\n", 1, 9, "0xFF"},
      {"msgid \"\xED\xA0\x80\"\nmsgstr \"\"\n", 1, 8, "0xED"},
      {"msgid \"a\"\nmsgstr \"b\xC0\xAF\"\n", 2, 10, "0xC0"},
      {"msgid \"a\"\nmsgstr \"\\303\"\n", 2, 1, "invalid UTF-8"},
      {"msgid \"a\"\nmsgstr \"b\"\rmsgid \"c\"\n", 2, 11, "carriage return"},
      {"msgid \"a\"\nmsgstr \"b\"\nmsgid \"a\"\nmsgstr \"c\"\n", 3, 1,
       "first is at line 1"},
  };
  for (const auto& c : cases) {
    std::string file(c.file);
    std::vector<RSC_FAULT_TYPE> errors = parse_errors(file);
    ASSERT_FALSE(errors.empty()) << file;
    EXPECT_EQ(c.line, errors[0].line) << file << describe(errors);
    EXPECT_EQ(c.column, errors[0].column) << file << describe(errors);
    EXPECT_NE(std::string::npos, errors[0].message.find(c.message))
        << file << describe(errors);
  }
  std::string nul("msgid \"a\"\nmsgstr \"b", 19);
  nul += std::string(1, '\0') + "\"\n";
  std::vector<RSC_FAULT_TYPE> errors = parse_errors(nul);
  ASSERT_EQ(1u, errors.size()) << describe(errors);
  EXPECT_EQ(2, errors[0].line);
  EXPECT_EQ(10, errors[0].column);
}

// A fault costs its own entry and no other: the reader picks up again at the next one, even after
// a string without a closing quote. Of the five entries here, 1, 3 and 5 are broken and 2 and 4
// are kept, so entries[1] is the one with msgid "d".
TEST(ParsePo, ReportsEveryFaultInOneRunUpToTheLimit) {
  std::string file =
      "msgctxt \"1\"\nmsgid \"a\\q\"\nmsgstr \"x\"\n\n"
      "msgctxt \"2\"\nmsgid \"b\"\nmsgstr \"y\"\n\n"
      "msgctxt \"3\"\nmsgid \"c\"\nmsgstr \"z\n\n"
      "msgctxt \"4\"\nmsgid \"d\"\nmsgstr \"w\"\n\n"
      "msgctxt \"5\"\nmsgtext \"e\"\n";
  PO_FILE_TYPE po;
  std::vector<RSC_FAULT_TYPE> errors;
  EXPECT_FALSE(parse_po(file, po, errors));
  ASSERT_EQ(3u, errors.size()) << describe(errors);
  EXPECT_EQ(2, errors[0].line);
  EXPECT_EQ(11, errors[1].line);
  EXPECT_EQ(18, errors[2].line);
  // The sound entries between them are read.
  ASSERT_EQ(2u, po.entries.size());
  EXPECT_EQ("d", po.entries[1].msgid.text);

  std::string many;
  for (int i = 0; i < 100; ++i) many += "msgid \"\\q\"\nmsgstr \"\"\n\n";
  errors = parse_errors(many);
  // A hundred broken entries give twenty faults and one more, which says that reading stopped.
  ASSERT_EQ(po_max_errors + 1, errors.size());
  EXPECT_NE(std::string::npos, errors.back().message.find("stopped"));
}

// Everything the reader keeps of a file: the entries, where every string's
// pieces stand, and the faults.
std::string reading_of(const PO_FILE_TYPE& po,
                       const std::vector<RSC_FAULT_TYPE>& errors) {
  // The written form shows contents but not where they stood, so places and piece offsets are
  // added after it. The offsets count from the start of the file; a reader that counted from the
  // start of a piece or part would give the same entries but another dump.
  std::string out = write_po(po) + describe(errors);
  auto place = [](PO_PLACE_TYPE at) {
    return std::to_string(at.line) + "," + std::to_string(at.column) + " ";
  };
  for (const PO_ENTRY_TYPE& entry : po.entries) {
    out += place(entry.place);
    for (const PO_STRING_TYPE* text :
         {&entry.previous_msgctxt, &entry.previous_msgid, &entry.msgctxt,
          &entry.msgid, &entry.msgid_plural}) {
      out +=
          place(text->keyword) + std::to_string(text->first_piece_line) + ":";
      for (size_t piece : text->pieces) out += " " + std::to_string(piece);
      out += "\n";
    }
    for (const PO_STRING_TYPE& text : entry.msgstr) {
      out += place(text.keyword) + std::to_string(text.first_piece_line) + ":";
      for (size_t piece : text.pieces) out += " " + std::to_string(piece);
      out += "\n";
    }
  }
  return out;
}

// Cuts of one to three bytes fall inside the byte order mark, characters, escapes, keywords and CR
// LF pairs, so the reader has to carry its state from one add to the next. Entries and faults are
// compared after finish, since only then does the reader know that no more bytes follow: one file
// ends without a line break, another in the middle of a character.
TEST(ParsePo, ReadsAFileCutAnywhereAsItReadsItWhole) {
  std::string faults;
  // Every third entry is broken, which makes 10 faults, below the limit of 20. The numbered
  // contexts keep the equal msgids from being reported as duplicates.
  for (int i = 0; i < 30; ++i) {
    faults += "msgctxt \"" + std::to_string(i) + "\"\nmsgid \"a\"\n" +
              (i % 3 == 0 ? "msgstr \"\\q\"\n\n" : "msgstr \"b\"\n\n");
  }
  for (const std::string& file :
       {std::string(tool_file), faults,
        std::string("\xEF\xBB\xBFmsgid \"x\"\nmsgstr \"y\" \"z\""),
        std::string("\xEF\xBB\xBF\xC3")}) {
    PO_FILE_TYPE whole;
    std::vector<RSC_FAULT_TYPE> whole_errors;
    bool whole_ok = parse_po(file, whole, whole_errors);
    std::string expected = reading_of(whole, whole_errors);
    for (size_t cut : {1, 2, 3, 5, 64}) {
      PO_FILE_TYPE po;
      std::vector<RSC_FAULT_TYPE> errors;
      PO_READER_TYPE reader(po, errors);
      for (size_t at = 0; at < file.size(); at += cut) {
        reader.add(std::string_view(file).substr(at, cut));
      }
      EXPECT_EQ(whole_ok, reader.finish()) << cut;
      EXPECT_EQ(expected, reading_of(po, errors)) << cut;
    }
  }
}

// A file's bytes handed over in pieces of the given size.
PO_SOURCE_TYPE in_pieces_of(const std::string& file, size_t piece) {
  // The string is held by reference and must outlive the source made here. The range runs from
  // "from" up to but not including "to", and the last piece is shortened to fit: 10 bytes in
  // pieces of 7 come as 7 and 3. A piece of 0 would never end the loop.
  return [&file, piece](int64_t from, int64_t to,
                        const std::function<void(std::string_view)>& take) {
    for (auto at = static_cast<size_t>(from); at < static_cast<size_t>(to);
         at += piece) {
      take(std::string_view(file).substr(
          at, std::min(piece, static_cast<size_t>(to) - at)));
    }
    return true;
  };
}

// Read in parts at once, a file reads exactly as it does straight through,
// places and faults included, wherever its parts fall: the reading in parts
// gives way to the straight one wherever they could differ.
TEST(ParsePo, ReadsAFileInPartsAsItReadsItStraightThrough) {
  // Forty live entries, of which every fifth is fuzzy with a previous msgid, and six obsolete
  // ones, after the entries 0, 7, 14 and so on to 35. This mix puts the ends of parts next to
  // comments, wrapped strings and both kinds of entry.
  std::string entries;
  for (int i = 0; i < 40; ++i) {
    std::string n = std::to_string(i);
    entries += i % 5 == 0 ? "# note " + n + "\n#, fuzzy\n#| msgid \"old\"\n"
                          : "#. position " + n + "\n";
    entries += "msgctxt \"" + n + "\"\nmsgid \"\"\n\"line\\n\"\n\"" + n +
               "\"\nmsgstr \"\xC3\xA9" + n + "\"\n\n";
    if (i % 7 == 0)
      entries +=
          "#~ msgctxt \"" + n + "\"\n#~ msgid \"gone\"\n#~ msgstr \"\"\n\n";
  }
  // Replaces in one pass over the original text, so a replacement that contains what is searched
  // for, as "\r\n" contains "\n", is not replaced again. The text searched for must not be empty,
  // or the search would stay at one position for ever.
  auto replaced = [](const std::string& text, const std::string& from,
                     const std::string& to) {
    std::string out;
    size_t done = 0;
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, done)) {
      out.append(text, done, at - done).append(to);
      done = at + from.size();
    }
    return out.append(text, done, std::string::npos);
  };

  std::string crlf = "\xEF\xBB\xBF" + replaced(entries, "\n", "\r\n");
  std::string late_fault =
      entries + "msgctxt \"x\"\nmsgid \"\\q\"\nmsgstr \"\"\n";
  // The same msgctxt and msgid far apart, as the parts would see them.
  std::string second =
      entries + "msgctxt \"3\"\nmsgid \"\"\n\"line\\n\"\n\"3\"\nmsgstr \"\"\n";
  // Parts that would end inside an entry: comments that the next entry
  // takes, and a blank line between msgid and msgstr.
  std::string comments =
      replaced(entries, "#. position", "#. a\n\n#. position");
  std::string gaps = replaced(entries, "msgstr", "\nmsgstr");
  // Without blank lines, nothing but the keywords and comments shows where an entry ends.
  std::string packed = replaced(entries, "\n\n", "\n");
  std::string many;
  // One entry more than the limit. Split into two or more parts that each hold some, no part
  // passes the limit by itself; only the sum of their entries does.
  for (size_t i = 0; i <= po_max_entries; ++i) {
    many +=
        "msgctxt \"" + std::to_string(i) + "\"\nmsgid \"\"\nmsgstr \"\"\n\n";
  }
  for (const std::string& file :
       {std::string(tool_file), entries, crlf, late_fault, second, comments,
        gaps, packed, many}) {
    PO_FILE_TYPE straight;
    std::vector<RSC_FAULT_TYPE> straight_errors;
    // With one part the file is read straight through, and this is the reading the others are
    // measured by, whether it succeeds or fails.
    bool straight_ok = parse_po_parts(file, 1, straight, straight_errors);
    std::string expected = reading_of(straight, straight_errors);
    for (size_t parts : {2, 3, 7, 64}) {
      PO_FILE_TYPE po;
      std::vector<RSC_FAULT_TYPE> errors;
      EXPECT_EQ(straight_ok, parse_po_parts(file, parts, po, errors)) << parts;
      EXPECT_EQ(expected, reading_of(po, errors)) << parts << " parts of\n"
                                                  << file.substr(0, 300);
      // A file given in small pieces, as a part's buffer gives it.
      PO_FILE_TYPE pieced;
      // This call may refuse a file, since it has no way to report faults and leaves them to the
      // straight reading. When it does accept one, the file must be sound and the entries the
      // same, which is why the dump is made with an empty list of faults.
      if (parse_po_in_parts(static_cast<int64_t>(file.size()), parts,
                            in_pieces_of(file, 7), pieced)) {
        EXPECT_TRUE(straight_ok);
        EXPECT_EQ(expected, reading_of(pieced, {})) << parts << " in pieces";
      }
    }
  }
  PO_FILE_TYPE po;
  // The check inside the loop passes over a refusal, so a reader that refused everything would get
  // through it. This call makes sure that a sound file is really accepted.
  EXPECT_TRUE(parse_po_in_parts(static_cast<int64_t>(entries.size()), 3,
                                in_pieces_of(entries, 5), po))
      << "a sound file is read in parts";
  // The first part can be read and the later ones cannot, so one good part must not be enough for
  // success.
  auto failing = [&entries](int64_t from, int64_t to,
                            const std::function<void(std::string_view)>& take) {
    if (from > 0) return false;
    take(std::string_view(entries).substr(0, static_cast<size_t>(to)));
    return true;
  };
  EXPECT_FALSE(
      parse_po_in_parts(static_cast<int64_t>(entries.size()), 3, failing, po))
      << "a part that cannot be read";
}

TEST(ParsePo, RefusesHostileFilesWithAPlaceInside) {
  std::string huge = "msgid \"a\"\nmsgstr \"\"\n";
  for (int i = 0; i < 70; ++i) huge += "\"" + std::string(16000, 'x') + "\"\n";
  std::vector<RSC_FAULT_TYPE> errors = parse_errors(huge);
  ASSERT_EQ(1u, errors.size()) << describe(errors);
  EXPECT_EQ(68, errors[0].line);
  EXPECT_NE(std::string::npos, errors[0].message.find("longer than"));

  std::string entries;
  for (int i = 0; i < 100000; ++i) {
    entries +=
        "msgctxt \"" + std::to_string(i) + "\"\nmsgid \"\"\nmsgstr \"\"\n";
  }
  errors = parse_errors(entries);
  ASSERT_EQ(1u, errors.size()) << describe(errors);
  EXPECT_EQ(static_cast<int32_t>(po_max_entries) * 3 + 1, errors[0].line);

  std::string contexts;
  for (int i = 0; i < 100000; ++i) contexts += "msgctxt \"1\"\n";
  contexts += "msgid \"\"\nmsgstr \"\"\n";
  errors = parse_errors(contexts);
  // The rest of a broken entry is skipped, not reported line by line.
  ASSERT_EQ(1u, errors.size()) << describe(errors);
  EXPECT_EQ(2, errors[0].line);
}

// An offset counts bytes of the decoded text, while the place is in the file as written. Both
// bytes of a character give the column of that character, and an escape gives the column of its
// backslash: after "\t" at column 2 the accented letter is at 4, for offset 3 as well as 4.
TEST(PoPlaceOf, FindsTheByteInItsPieceAcrossEscapesAndCharacters) {
  std::string file = "msgstr \"\"\n\"a\\n\"\n\"\\t\xC3\xA9{x}\"\n";
  std::string wrapped = "msgid \"\"\n" + file;
  PO_FILE_TYPE po = parse_ok(wrapped);
  const PO_STRING_TYPE& text = po.entries.at(0).msgstr.at(0);
  ASSERT_EQ("a\n\t\xC3\xA9{x}", text.text);
  struct {
    size_t offset;
    int32_t line;
    int32_t column;
  } cases[] = {{0, 3, 2}, {1, 3, 3}, {2, 4, 2}, {3, 4, 4},
               {4, 4, 4}, {5, 4, 5}, {6, 4, 6}};
  for (const auto& c : cases) {
    PO_PLACE_TYPE place = po_place_of(wrapped, text, c.offset);
    EXPECT_EQ(c.line, place.line) << c.offset;
    EXPECT_EQ(c.column, place.column) << c.offset;
  }

  // A byte order mark is no column; two pieces on one line; CR LF.
  std::string marked =
      "\xEF\xBB\xBFmsgid \"x\xC3\xA9\" \"y\"\r\nmsgstr \"\"\r\n\"z\"\r\n";
  po = parse_ok(marked);
  const PO_ENTRY_TYPE& entry = po.entries.at(0);
  struct {
    const PO_STRING_TYPE* text;
    size_t offset;
    int32_t line;
    int32_t column;
  } marked_cases[] = {
      {&entry.msgid, 0, 1, 8},       {&entry.msgid, 1, 1, 9},
      {&entry.msgid, 2, 1, 9},       {&entry.msgid, 3, 1, 13},
      {&entry.msgid, 4, 1, 14},      {&entry.msgstr.at(0), 0, 3, 2},
      {&entry.msgstr.at(0), 1, 3, 3}};
  for (const auto& c : marked_cases) {
    PO_PLACE_TYPE place = po_place_of(marked, *c.text, c.offset);
    EXPECT_EQ(c.line, place.line) << c.offset;
    EXPECT_EQ(c.column, place.column) << c.offset;
  }
}

// The first occurrence of an index is written without a suffix and later ones with "#2", "#3" and
// so on. Each pair has one spelling, so contexts can be compared as strings; that is why "007",
// "-0", "1#1" and "1#02" are refused although their numbers could be read.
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
  for (const char* bad : {"", "-", "-0", "007", "+7", "32768", "-32769", "1#",
                          "1#1", "1#02", "1#1999", "1 ", "a", "1#2#3"}) {
    int16_t index = 0;
    int32_t occurrence = 0;
    EXPECT_FALSE(parse_po_context(bad, index, occurrence)) << bad;
  }
}

// A record has to come back byte for byte, whatever it holds: every byte value, an end byte 0xFE
// in the middle, or no end byte at all. The closing 0xFE does not show in the text and is added
// again on the way back, while 0xFC becomes a line break and a lone 0xFD becomes "{centre}" with a
// line break.
TEST(PoText, RecordsComeBackFromTheirText) {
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
  EXPECT_EQ("Hello\nworld", po_text_of_record("Hello\xFCworld\xFE"));
  EXPECT_EQ("{centre}\n", po_text_of_record("\xFD\xFE"));
  EXPECT_EQ("\xC3\xA9t\xC3\xA9", po_text_of_record("\x82t\x82\xFE"));
}

TEST(PoText, RefusesWhatNoRecordHoldsWithItsPlace) {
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
  // The first line takes 3 bytes with its line break and the accented letter 2, so the second
  // character after it is at offset 5.
  EXPECT_EQ(5u, po_text_offset("ab\n\xC3\xA9x", 2, 2));
}

TEST(PoTextEntry, SaysWhereTheTextIsAndMarksWhatTheToolsWouldRefuse) {
  // The literals are split after \xFC because a "b" right behind it would be read as one more
  // hexadecimal digit. The record counts as 4 bytes, with its line break and end byte.
  PO_ENTRY_TYPE entry = po_text_entry(8751, 2, 7,
                                      "a\xFC"
                                      "b\xFE",
                                      nullptr);
  EXPECT_EQ("8751#2", entry.msgctxt.text);
  EXPECT_EQ("a\nb", entry.msgid.text);
  EXPECT_EQ((std::vector<std::string>{
                "position 7, 4 bytes, 2 lines",
                "entry 2 of text index 8751; an import keeps it as it is"}),
            entry.extracted_comments);
  EXPECT_EQ("", entry.msgstr.at(0).text);
  EXPECT_FALSE(entry.is_fuzzy());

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
  // gettext's own checks want msgid and msgstr to agree on a line break at the start and at the
  // end. A translation that adds one there is kept but marked fuzzy; a different number of lines
  // inside, as in "c" for "a\nb", is no reason for it.
  for (const auto& c : cases) {
    entry = po_text_entry(1, 1, 0,
                          "a\xFC"
                          "b\xFE",
                          &c.translation);
    EXPECT_EQ(c.msgstr, entry.msgstr.at(0).text);
    EXPECT_EQ(c.fuzzy, entry.is_fuzzy()) << c.msgstr;
  }
}

TEST(PoHeader, DeclaresUtf8AndTheFile) {
  PO_HEADER_INFO_TYPE info{"text.rsc", "2026-12-22 10:05+0000", "rsctool 1",
                           true};
  PO_FILE_TYPE po;
  po.entries.push_back(po_header_entry(info));
  PO_FILE_TYPE again = parse_ok(write_po(po));
  ASSERT_EQ(1u, again.entries.size());
  const PO_ENTRY_TYPE& header = again.entries[0];
  EXPECT_TRUE(header.is_header());
  EXPECT_TRUE(header.is_fuzzy());
  EXPECT_TRUE(po_header_is_utf8(header));
  EXPECT_EQ("text.rsc", po_header_field(header, "Project-Id-Version"));
  EXPECT_EQ("2026-12-22 10:05+0000",
            po_header_field(header, "POT-Creation-Date"));
  EXPECT_EQ("rsctool 1", po_header_field(header, "X-Generator"));

  // The charset is judged by the msgstr alone, so an entry with nothing else filled in will do.
  PO_ENTRY_TYPE latin;
  latin.msgstr.emplace_back();
  latin.msgstr[0].text = "Content-Type: text/plain; charset=ISO-8859-1\n";
  EXPECT_FALSE(po_header_is_utf8(latin));
}

}  // namespace

namespace {

// The source is given as PO text, but the translation and the current text as records. The last
// argument is the checksum of what the previous import wrote, or null when nothing is recorded. A
// current text that is neither the source nor what was last written is somebody's own change: it
// is kept when the translation is still the one imported before, and a conflict when the
// translation is new or nothing is recorded.
TEST(PoOutcome, AppliesOnlyWhatUndoesNoOnesWork) {
  const std::string source = "Hello\xFE";
  const std::string old_translation = "Hallo\xFE";
  const std::string new_translation = "Servus\xFE";
  const std::string by_hand = "Moin\xFE";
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
    EXPECT_EQ(c.outcome, po_outcome(po_text_of_record(source), c.translation,
                                    c.current, c.last))
        << c.label;
  }
}

TEST(PoRecord, ReadsBackAndRefusesWhatItDoesNotWrite) {
  // The checksums 0 and all ones are the ends of the range, so a writer that dropped leading zeros
  // or a reader that took the value as signed would show here.
  PO_RECORD_TYPE record{
      {"8751", text_checksum("a")}, {"8751#2", 0}, {"-1", ~uint64_t{0}}};
  std::string written = write_po_record(record);
  PO_RECORD_TYPE back;
  RSC_FAULT_TYPE error;
  ASSERT_TRUE(parse_po_record(written, back, error)) << error.message;
  EXPECT_EQ(record, back);
  // Stored in records and manifests: the function never changes.
  EXPECT_EQ("f8bb92c91b3f5cc0", checksum_hex(text_checksum("")));
  EXPECT_EQ("8a9108024f8d1aad", checksum_hex(text_checksum("abcdefghi")));
  // Every one-byte change and every length of NULs tells apart.
  std::set<uint64_t> seen;
  std::string text(20, 'a');
  // An insert fails on a value already in the set, so each checksum is compared with all before
  // it: the plain text, its 20 variants and 21 lengths of NULs, 42 in all.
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
  // A checksum is exactly 16 lower-case hexadecimal digits. The last case is a valid number but
  // has a capital A, which the writer does not produce, so it is refused like the others.
  for (const char* bad :
       {"", "rsctool imported 2\n", "rsctool imported 1\n1 00\n",
        "rsctool imported 1\nx 0000000000000000\n",
        "rsctool imported 1\n1 000000000000000G\n",
        "rsctool imported 1\n1 000000000000000A\n"}) {
    EXPECT_FALSE(parse_po_record(bad, back, error)) << bad;
  }
}

}  // namespace
