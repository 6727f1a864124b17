/*
 * Checks the PO reader from the outside: text goes in through parse_po, parse_po_parts or read_po,
 * and the tests compare the entries, places and faults that come out. The expected lines and
 * columns are worked out by hand from the literals, so a changed literal moves the numbers below
 * it. Where the same file is read in different cuts or parts, reading_of flattens a reading into
 * one string, and the plain reading of that file is the standard for the others. The sources
 * handed to read_po are lambdas over a string in memory, which lets a test choose the piece size,
 * count the reads or make a range fail. The last test turns offsets in decoded strings back into
 * places with po_place_of.
 */
#include "game/rsclib/rscporead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscpowrite.h"

namespace {

// Gives one "line:column: message" line per fault, in the order they were reported. It serves as
// the text of a failed check and as part of reading_of, where a changed order of faults shows as a
// difference.
std::string describe(const std::vector<RSC_FAULT_TYPE>& errors) {
  std::string out;
  for (const RSC_FAULT_TYPE& error : errors) {
    out += std::to_string(error.line) + ":" + std::to_string(error.column) +
           ": " + error.message + "\n";
  }
  return out;
}

// Uses EXPECT_TRUE because an ASSERT macro cannot stand in a function that returns a value. After
// a failed parse the caller still gets the entries that were read, so callers check the count or
// use at() before they rely on an index.
PO_FILE_TYPE parse_ok(const std::string& bytes) {
  PO_FILE_TYPE po;
  std::vector<RSC_FAULT_TYPE> errors;
  EXPECT_TRUE(parse_po(bytes, po, errors)) << describe(errors);
  return po;
}

// The list comes back even when the file was wrongly accepted, and is then empty; callers check it
// before they take errors[0].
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

// The literal holds four entries: the header, a fuzzy one, a plural one and an obsolete one. No
// blank line parts the last two: the "#, fuzzy" comment after msgstr[1] ends the plural entry and
// belongs to the obsolete one.
TEST(ParsePo, ReadsWhatTranslatorsToolsWrite) {
  PO_FILE_TYPE po = parse_ok(tool_file);
  ASSERT_EQ(4u, po.entries.size());
  const PO_ENTRY_TYPE& header = po.entries[0];
  EXPECT_TRUE(header.is_header());
  EXPECT_EQ("de", po_header_field(header, "Language"));
  EXPECT_TRUE(po_header_is_utf8(header));
  // A translator comment keeps what follows the "#", its leading space included, while an
  // extracted comment or a reference loses the space after its marker.
  EXPECT_EQ(std::vector<std::string>{" Translation of the texts."},
            header.translator_comments);

  const PO_ENTRY_TYPE& first = po.entries[1];
  EXPECT_EQ(std::vector<std::string>{"  a translator's note"},
            first.translator_comments);
  EXPECT_EQ(std::vector<std::string>{"position 0, 12 bytes, 2 lines"},
            first.extracted_comments);
  EXPECT_EQ(std::vector<std::string>{"text.rsc:1"}, first.references);
  // Flags are split at the commas and trimmed, so the two spaces before c-format are gone.
  EXPECT_EQ((std::vector<std::string>{"fuzzy", "c-format"}), first.flags);
  EXPECT_TRUE(first.is_fuzzy());
  // The msgstr is filled, yet an entry does not count as translated while it is fuzzy.
  EXPECT_FALSE(first.is_translated());
  EXPECT_EQ("1", first.previous_msgctxt.text);
  EXPECT_EQ("Old source", first.previous_msgid.text);
  EXPECT_EQ("1", first.msgctxt.text);
  EXPECT_EQ("Hello\n\"world\" \tAB!", first.msgid.text);
  EXPECT_EQ("Hallo \xC3\xA9", first.msgstr.at(0).text);
  EXPECT_EQ(14, first.msgctxt.keyword.line);
  EXPECT_EQ(7, first.place.line);

  const PO_ENTRY_TYPE& plural = po.entries[2];
  EXPECT_EQ("many", plural.msgid_plural.text);
  ASSERT_EQ(2u, plural.msgstr.size());
  EXPECT_EQ("viele", plural.msgstr[1].text);
  EXPECT_TRUE(plural.is_translated());

  const PO_ENTRY_TYPE& gone = po.entries[3];
  EXPECT_TRUE(gone.obsolete);
  EXPECT_FALSE(gone.is_header());
  EXPECT_EQ("was", gone.previous_msgid.text);
  EXPECT_EQ("weg", gone.msgstr.at(0).text);
}

// Only content is compared, not places or piece offsets: the writer splits strings anew, so those
// may differ although the entries are the same.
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
    // The text alone cannot tell a missing msgctxt from an empty one, as both read as an empty
    // string; present does.
    EXPECT_EQ(a.msgctxt.present, b.msgctxt.present) << i;
    EXPECT_EQ(a.msgid.text, b.msgid.text) << i;
    EXPECT_EQ(a.msgid_plural.text, b.msgid_plural.text) << i;
    // Stops the test on a mismatch, since the loop below indexes b.msgstr by the count of
    // a.msgstr.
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

// Columns count characters from 1, not bytes. In the 0xFF case the opening quote is column 7 and
// the two-byte character column 8, so the bad byte is at 9, though it is the tenth byte. A fault
// of a whole string, such as the escape \303 that leaves invalid UTF-8, is placed at its keyword,
// and a missing msgstr at the start of the entry.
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
  // Only the first fault is compared, and its message only by a fragment, so the wording around
  // the fragment may change freely.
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

  // Each of the 100 entries has one fault, so the limit is reached only while po_max_errors is
  // below 100. The one fault beyond it is the notice that the reading stopped.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "msgid \"\\q\"\nmsgstr \"\"\n\n";
  errors = parse_errors(many);
  ASSERT_EQ(po_max_errors + 1, errors.size());
  EXPECT_NE(std::string::npos, errors.back().message.find("stopped"));
}

// Everything the reader keeps of a file: the entries, where every string's
// pieces stand, and the faults.
std::string reading_of(const PO_FILE_TYPE& po,
                       const std::vector<RSC_FAULT_TYPE>& errors) {
  // The written form holds the content but not where it stood, so places and piece offsets are
  // added below. A part that counted its lines or offsets from a wrong start would show there even
  // if its strings were right.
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
      // A piece is the offset in the file of a literal's opening quote, not an offset in the
      // joined string.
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

// A file's bytes handed over in pieces of the given size.
PO_SOURCE_TYPE in_pieces_of(const std::string& file, size_t piece) {
  // The string is captured by reference and must outlive the source; the piece size is copied. A
  // piece of 0 would never move the loop on.
  return [&file, piece](int64_t from, int64_t to,
                        const std::function<void(std::string_view)>& take) {
    for (auto at = static_cast<size_t>(from); at < static_cast<size_t>(to);
         at += piece) {
      // The last piece is cut at to, as a source may hand over only the range it was asked for: 10
      // to 20 in sevens gives 10 to 17, then 17 to 20.
      take(std::string_view(file).substr(
          at, std::min(piece, static_cast<size_t>(to) - at)));
    }
    return true;
  };
}

TEST(ParsePo, ReadsAFileCutAnywhereAsItReadsItWhole) {
  std::string faults;
  // Every third entry has a bad escape, which gives 10 faults among 20 sound entries, so faults
  // and entries must keep their order together.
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
    // A cut of 1 splits each CR LF, escape, multi-byte character and the byte order mark between
    // pieces. The feeder has to put lines together again before they are read. The last two files
    // do not end with a line end, so their last line is read only by the feeder's finish.
    for (size_t cut : std::vector<size_t>{1, 2, 3, 5, 64}) {
      for (size_t parts : std::vector<size_t>{1, 3}) {
        PO_FILE_TYPE po;
        std::vector<RSC_FAULT_TYPE> errors;
        EXPECT_EQ(whole_ok, read_po(static_cast<int64_t>(file.size()), parts,
                                    in_pieces_of(file, cut), po, errors))
            << cut;
        EXPECT_EQ(expected, reading_of(po, errors)) << cut << " " << parts;
      }
    }
  }
}

// Read in parts at once, a file reads exactly as it does in one part,
// places and faults included, wherever its parts fall.
TEST(ParsePo, ReadsAFileInPartsAsItReadsItStraightThrough) {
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
  // Replaces from left to right and goes on behind the match in the old text, so a replacement
  // that itself contains from, as the one for comments does, is not replaced again. The text
  // searched for must not be empty, or done would not advance.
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
  // The fault stands behind all the sound entries, so its line is right only if the lines of the
  // earlier parts are counted in full.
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
  // Without blank lines an entry ends only where the first comment or keyword of the next one
  // begins.
  std::string packed = replaced(entries, "\n\n", "\n");
  std::string many;
  // Runs to po_max_entries inclusive, one entry too many, so the limit's fault must come at the
  // same place however the file is divided. The contexts differ, so no entry is refused as a
  // second one.
  for (size_t i = 0; i <= po_max_entries; ++i) {
    many +=
        "msgctxt \"" + std::to_string(i) + "\"\nmsgid \"\"\nmsgstr \"\"\n\n";
  }
  for (const std::string& file :
       {std::string(tool_file), entries, crlf, late_fault, second, comments,
        gaps, packed, many}) {
    PO_FILE_TYPE straight;
    std::vector<RSC_FAULT_TYPE> straight_errors;
    bool straight_ok = parse_po_parts(file, 1, straight, straight_errors);
    std::string expected = reading_of(straight, straight_errors);
    // 64 parts are more than the 30 lines of tool_file. Several shares then lead to the same line
    // start, and read_facts drops a cut that is not beyond the one before.
    for (size_t parts : std::vector<size_t>{2, 3, 7, 64}) {
      PO_FILE_TYPE po;
      std::vector<RSC_FAULT_TYPE> errors;
      EXPECT_EQ(straight_ok, parse_po_parts(file, parts, po, errors)) << parts;
      EXPECT_EQ(expected, reading_of(po, errors)) << parts << " parts of\n"
                                                  << file.substr(0, 300);
      // A file given in small pieces, as a part's buffer gives it.
      PO_FILE_TYPE pieced;
      std::vector<RSC_FAULT_TYPE> pieced_errors;
      EXPECT_EQ(straight_ok,
                read_po(static_cast<int64_t>(file.size()), parts,
                        in_pieces_of(file, 7), pieced, pieced_errors));
      EXPECT_EQ(expected, reading_of(pieced, pieced_errors))
          << parts << " in pieces";
    }
  }
  // Its second half cannot be read.
  auto failing = [&entries](int64_t from, int64_t to,
                            const std::function<void(std::string_view)>& take) {
    // Refuses by the end of the range alone. In one part the read of the whole file fails; in
    // three, the search for the first cut already does, because its window reaches to the end of
    // this small file.
    if (static_cast<size_t>(to) > entries.size() / 2) return false;
    take(std::string_view(entries).substr(static_cast<size_t>(from),
                                          static_cast<size_t>(to - from)));
    return true;
  };
  for (size_t parts : std::vector<size_t>{1, 3}) {
    PO_FILE_TYPE po;
    std::vector<RSC_FAULT_TYPE> errors;
    EXPECT_FALSE(read_po(static_cast<int64_t>(entries.size()), parts, failing,
                         po, errors))
        << "a part that cannot be read";
    // False without a fault is how read_po tells a source that failed from a file that is wrong.
    EXPECT_TRUE(errors.empty()) << describe(errors);
  }
}

// A file larger than the windows it is read in, an entry across the
// windows' meeting: every entry, place and fault as its lines say.
TEST(ParsePo, ReadsAFileLargerThanItsWindowsAsItsLinesSay) {
  constexpr int entries = 72;
  constexpr int string_lines = 500;
  // The 4 are the msgctxt, msgid and msgstr lines and the blank one, so entry k begins at line k *
  // 504 + 1.
  constexpr int entry_lines = string_lines + 4;
  std::string line = "\"" + std::string(996, 'a') + "\xC3\xA9\\n\"\n";
  std::string text;
  for (int n = 0; n < string_lines; ++n)
    text += std::string(996, 'a') + "\xC3\xA9\n";
  std::string file;
  for (int k = 0; k < entries; ++k) {
    file += "msgctxt \"" + std::to_string(k) + "\"\nmsgid \"\"\n";
    for (int n = 0; n < string_lines; ++n) file += line;
    file += "msgstr \"t\"\n\n";
  }
  file += "msgctxt \"x\"\nmsgid \"\\q\"\nmsgstr \"\"\n";
  // A string line is 1003 bytes, so an entry is a little over 501,500 and the first 4 MiB window
  // ends inside the ninth. Its string must go on in the next window as if nothing had happened.
  ASSERT_GT(file.size(), size_t{33} * 1024 * 1024);
  for (size_t parts : std::vector<size_t>{1, 5}) {
    PO_FILE_TYPE po;
    std::vector<RSC_FAULT_TYPE> errors;
    EXPECT_FALSE(read_po(static_cast<int64_t>(file.size()), parts,
                         in_pieces_of(file, 1 << 20), po, errors));
    ASSERT_EQ(1u, errors.size()) << describe(errors);
    // The faulty msgid is the second line of the entry after the 72 sound ones: 72 * 504 + 2 =
    // 36290.
    EXPECT_EQ(entries * entry_lines + 2, errors[0].line);
    EXPECT_EQ(8, errors[0].column);
    ASSERT_EQ(static_cast<size_t>(entries), po.entries.size()) << parts;
    for (int k : {0, 33, entries - 1}) {
      const PO_ENTRY_TYPE& entry = po.entries[static_cast<size_t>(k)];
      EXPECT_EQ(std::to_string(k), entry.msgctxt.text);
      EXPECT_EQ(k * entry_lines + 1, entry.place.line) << k;
      // Compared with == inside EXPECT_TRUE so that a failure does not print two strings of about
      // half a megabyte.
      EXPECT_TRUE(entry.msgid.text == text) << k;
      // The empty literal on the msgid line is a piece too, hence 501 for 500 string lines.
      EXPECT_EQ(static_cast<size_t>(string_lines) + 1,
                entry.msgid.pieces.size());
      EXPECT_EQ(k * entry_lines + entry_lines - 1,
                entry.msgstr[0].keyword.line);
    }
  }
}

// Lines the scan must read again (here every line, a fault it skips) are
// read again in runs from the window: a hostile file of 20,000 such lines
// costs a few reads of the source, not one a line.
TEST(ParsePo, ReadsAFileOfFaultsAgainInRunsNotLineByLine) {
  std::string file = "msgid \"\"\nmsgstr \"\"\n\n";
  for (int i = 0; i < 20000; ++i) file += "a\n";
  // A plain counter is enough because the file is read in one part, in the caller's thread; with
  // more parts the source could be called by several threads at once.
  size_t reads = 0;
  PO_SOURCE_TYPE counting =
      [&](int64_t from, int64_t to,
          const std::function<void(std::string_view)>& take) {
        ++reads;
        take(std::string_view(file).substr(static_cast<size_t>(from),
                                           static_cast<size_t>(to - from)));
        return true;
      };
  PO_FILE_TYPE po;
  std::vector<RSC_FAULT_TYPE> errors;
  EXPECT_FALSE(
      read_po(static_cast<int64_t>(file.size()), 1, counting, po, errors));
  ASSERT_EQ(1u, errors.size()) << describe(errors);
  EXPECT_EQ(4, errors[0].line);
  // One part and one window need at most three reads: the facts, the window for the lines read
  // again, and the decoding. The bound leaves room but is far below a read a line.
  EXPECT_LT(reads, 20u);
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
  // Three lines an entry and no blank ones, so this is the first line of the first entry beyond
  // the limit. The reading stops there, which leaves a single fault.
  EXPECT_EQ(static_cast<int32_t>(po_max_entries) * 3 + 1, errors[0].line);

  std::string contexts;
  for (int i = 0; i < 100000; ++i) contexts += "msgctxt \"1\"\n";
  contexts += "msgid \"\"\nmsgstr \"\"\n";
  errors = parse_errors(contexts);
  // The rest of a broken entry is skipped, not reported line by line.
  ASSERT_EQ(1u, errors.size()) << describe(errors);
  EXPECT_EQ(2, errors[0].line);
}

TEST(PoPlaceOf, FindsTheByteInItsPieceAcrossEscapesAndCharacters) {
  std::string file = "msgstr \"\"\n\"a\\n\"\n\"\\t\xC3\xA9{x}\"\n";
  std::string wrapped = "msgid \"\"\n" + file;
  PO_FILE_TYPE po = parse_ok(wrapped);
  // A reference into po, valid only until po is assigned anew for the second file below.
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
  // In the msgid, offset 3 is the y of the second literal: the closing quote, the space and the
  // next quote take columns 10 to 12, so it is at 13. Offset 4 equals the string's size, which is
  // still placed, at the closing quote.
  for (const auto& c : marked_cases) {
    PO_PLACE_TYPE place = po_place_of(marked, *c.text, c.offset);
    EXPECT_EQ(c.line, place.line) << c.offset;
    EXPECT_EQ(c.column, place.column) << c.offset;
  }
}

}  // namespace
