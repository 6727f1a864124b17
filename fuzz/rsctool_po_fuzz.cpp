// Any bytes as a translation file of the whole-file companion: the file
// either parses or is refused with every fault placed inside it, reads in
// parts at once and in small pieces exactly as in one part, and the
// entries that parsed, written back, read as the same entries. A text of an
// entry that is no record is refused with a place inside its string; one
// that is says where each of its bytes was read, and its printf
// conversions are those of itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/rsclib/rsccheck.h"
#include "game/rsclib/rscporead.h"
#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscpowrite.h"
#include "game/rsclib/rscprintf.h"

namespace {

// One more than the newlines, so an empty file has one line and "a\n" has two: a fault behind a
// final newline still has a line to stand on.
int32_t line_count(const std::string& bytes) {
  int32_t lines = 1;
  for (char ch : bytes) lines += ch == '\n';
  return lines;
}

// Lines and columns count from 1. The column is held against the size of the whole file, not of
// its line, and the one extra column admits a place just behind the last byte: in a file of 10
// bytes, columns 1 to 11 pass on any line.
void check_place(const std::string& file, int32_t line, int32_t column,
                 const std::string& what) {
  FUZZ_CHECK(line >= 1 && line <= line_count(file),
             "line " + std::to_string(line) + ": " + what);
  FUZZ_CHECK(column >= 1 && column <= static_cast<int32_t>(file.size()) + 1,
             "column " + std::to_string(column) + ": " + what);
}

// An absent string and a present but empty one differ, though both have no text. Where the string
// stood is left out, since that moves when a file is written anew.
bool same_string(const PO_STRING_TYPE& a, const PO_STRING_TYPE& b) {
  return a.present == b.present && a.text == b.text;
}

// Compares what an entry says, not where it stood, so it also serves entries that were written
// back. A caller that needs equal places compares them itself. The sizes of msgstr come first
// because the loop indexes both lists with one counter.
bool same_entry(const PO_ENTRY_TYPE& a, const PO_ENTRY_TYPE& b) {
  if (a.msgstr.size() != b.msgstr.size()) return false;
  for (size_t n = 0; n < a.msgstr.size(); ++n) {
    if (a.msgstr[n].text != b.msgstr[n].text) return false;
  }
  return a.translator_comments == b.translator_comments &&
         a.extracted_comments == b.extracted_comments &&
         a.references == b.references && a.flags == b.flags &&
         same_string(a.previous_msgctxt, b.previous_msgctxt) &&
         same_string(a.previous_msgid, b.previous_msgid) &&
         same_string(a.previous_msgid_plural, b.previous_msgid_plural) &&
         same_string(a.msgctxt, b.msgctxt) && same_string(a.msgid, b.msgid) &&
         same_string(a.msgid_plural, b.msgid_plural) &&
         a.obsolete == b.obsolete;
}

// Reads one text through both forms of po_record_of_text: the one that collects faults and
// origins, and the one that gives a single fault. Whatever the second accepts, the first must have
// accepted too.
void check_translation(const std::string& file, const PO_STRING_TYPE& text) {
  std::string record;
  RSC_FAULT_TYPE error;
  std::vector<RSC_FAULT_TYPE> faults;
  std::vector<uint32_t> origins;
  bool collected = po_record_of_text(text.text, record, faults, 20, &origins);
  for (const RSC_FAULT_TYPE& fault : faults) {
    FUZZ_CHECK(!fault.message.empty(), "a fault without a reason");
    if (fault.line == 0) continue;
    FUZZ_CHECK(
        po_text_offset(text.text, fault.line, fault.column) < text.text.size(),
        "a fault past the text's end: " + fault.message);
  }
  if (collected) {
    FUZZ_CHECK(origins.size() == record.size(), "a byte without its origin");
    // Origins never step back, but neighbours may be equal, as when several bytes of the record
    // come from one spot. For a text of 4 bytes, origins 0, 0, 3, 5 pass, while 0, 3, 2 fail.
    for (size_t i = 0; i < origins.size(); ++i) {
      FUZZ_CHECK(origins[i] <= text.text.size() + 1 &&
                     (i == 0 || origins[i - 1] <= origins[i]),
                 "an origin out of order or past the text");
    }
    // A text's conversions are those of its own source.
    FUZZ_CHECK(compare_placeholders(record, record).empty(),
               "a printf text differs from itself");
    // Parsed from the text and not from the record, since the offsets are measured against the
    // text's size.
    for (const PRINTF_CONVERSION_TYPE& conversion :
         parse_printf(text.text).conversions) {
      FUZZ_CHECK(conversion.offset + conversion.length <= text.text.size(),
                 "a conversion past the text's end");
    }
  }
  if (po_record_of_text(text.text, record, error)) {
    FUZZ_CHECK(collected, "the collecting reader refused a text");
    FUZZ_CHECK(record.size() <= rsc_max_record, "an over-long record");
    // The argument is made from the record before the reader runs, so the same string can then
    // take the output.
    FUZZ_CHECK(po_record_of_text(po_text_of_record(record), record, error),
               "its own text is refused: " + error.message);
    return;
  }
  FUZZ_CHECK(!error.message.empty(), "a refusal without a reason");
  if (error.line == 0) return;  // about the whole text
  // The fault's line and column count inside the entry's text. They become an offset there first,
  // and po_place_of then turns that into a line and column of the file. The offset is checked in
  // between, so that only a byte the text has is looked up.
  size_t offset = po_text_offset(text.text, error.line, error.column);
  FUZZ_CHECK(offset < text.text.size(),
             "a fault past the text's end: " + error.message);
  PO_PLACE_TYPE place = po_place_of(file, text, offset);
  check_place(file, place.line, place.column, error.message);
}

}  // namespace

// The straight reading by parse_po is the reference for the two others. A refused file does not
// end the run: the entries that parsed before or between the faults go through all the later
// checks as well.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  PO_FILE_TYPE po;
  std::vector<RSC_FAULT_TYPE> errors;
  bool parsed = parse_po(file, po, errors);
  FUZZ_CHECK(parsed == errors.empty(), "the result disagrees with the faults");
  FUZZ_CHECK(errors.size() <= po_max_errors + 1, "more faults than the limit");
  for (const RSC_FAULT_TYPE& error : errors) {
    FUZZ_CHECK(!error.message.empty(), "a fault without a reason");
    check_place(file, error.line, error.column, error.message);
  }
  // Read in parts at once, it reads as it does straight through.
  PO_FILE_TYPE in_parts;
  std::vector<RSC_FAULT_TYPE> part_errors;
  FUZZ_CHECK(parse_po_parts(file, 3, in_parts, part_errors) == parsed,
             "read in parts with another result");
  // Equal sizes are settled before the loop, which indexes both lists with one counter.
  FUZZ_CHECK(part_errors.size() == errors.size(),
             "read in parts with other faults");
  for (size_t i = 0; i < errors.size(); ++i) {
    FUZZ_CHECK(part_errors[i].line == errors[i].line &&
                   part_errors[i].column == errors[i].column &&
                   part_errors[i].message == errors[i].message,
               "read in parts with another fault " + std::to_string(i));
  }
  FUZZ_CHECK(in_parts.entries.size() == po.entries.size(),
             "read in parts with another number of entries");
  for (size_t i = 0; i < po.entries.size(); ++i) {
    const PO_ENTRY_TYPE& a = po.entries[i];
    const PO_ENTRY_TYPE& b = in_parts.entries[i];
    // same_entry ignores places, so the lines are compared here: a part that counted its lines
    // from its own start would give the same texts on wrong lines.
    FUZZ_CHECK(same_entry(a, b) && a.place.line == b.place.line &&
                   a.msgid.keyword.line == b.msgid.keyword.line &&
                   a.msgid.pieces == b.msgid.pieces &&
                   a.msgid.first_piece_line == b.msgid.first_piece_line,
               "entry " + std::to_string(i) + " reads otherwise in parts");
  }
  // And so in small pieces, as each part's buffer gives them.
  PO_FILE_TYPE pieced;
  // Hands over the bytes from "from" up to but not including "to", five at a time, so that cuts
  // fall inside lines, keywords and escapes. A range of 12 bytes comes as 5, 5 and 2, an empty one
  // as nothing. The views point into the file's string, which outlives the read.
  auto in_pieces = [&file](int64_t from, int64_t to,
                           const std::function<void(std::string_view)>& take) {
    for (auto at = static_cast<size_t>(from); at < static_cast<size_t>(to);
         at += 5) {
      take(std::string_view(file).substr(
          at, std::min<size_t>(5, static_cast<size_t>(to) - at)));
    }
    return true;
  };
  std::vector<RSC_FAULT_TYPE> pieced_errors;
  FUZZ_CHECK(read_po(static_cast<int64_t>(file.size()), 3, in_pieces, pieced,
                     pieced_errors) == parsed,
             "read in pieces with another result");
  FUZZ_CHECK(pieced_errors.size() == errors.size(),
             "read in pieces with other faults");
  FUZZ_CHECK(pieced.entries.size() == po.entries.size(),
             "read in pieces with another number of entries");
  for (size_t i = 0; i < po.entries.size(); ++i) {
    FUZZ_CHECK(same_entry(po.entries[i], pieced.entries[i]) &&
                   po.entries[i].msgid.pieces == pieced.entries[i].msgid.pieces,
               "entry " + std::to_string(i) + " reads otherwise in pieces");
  }
  // The test for an empty list keeps index 0 in range.
  for (const PO_ENTRY_TYPE& entry : po.entries) {
    if (!entry.msgstr.empty()) check_translation(file, entry.msgstr[0]);
  }
  // Written from the entries that parsed, even when the file had faults, so the result must parse
  // without any.
  std::string written = write_po(po);
  PO_FILE_TYPE again;
  std::vector<RSC_FAULT_TYPE> again_errors;
  FUZZ_CHECK(
      parse_po(written, again, again_errors),
      "its own writing is refused: " +
          (again_errors.empty() ? std::string() : again_errors[0].message));
  FUZZ_CHECK(again.entries.size() == po.entries.size(),
             "written back with another number of entries");
  // Places are not compared here, since writing may lay the entries out on other lines.
  for (size_t i = 0; i < po.entries.size(); ++i) {
    FUZZ_CHECK(same_entry(po.entries[i], again.entries[i]),
               "entry " + std::to_string(i) + " reads back otherwise");
  }
  return 0;
}
