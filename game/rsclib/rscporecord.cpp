/*
 * Decides what an import does to one text and keeps the record that decision rests on. po_outcome
 * weighs the file's text against the msgid and the translation, and falls back on the checksum of
 * the last import where one exists. Those checksums live in a record that write_po_record writes
 * and parse_po_record reads back, keyed by msgctxt. Writing produces version 2, while reading
 * takes versions 1 and 2.
 */
#include "game/rsclib/rscporecord.h"

#include <string_view>

#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscsum.h"
#include "game/rsclib/rsctext.h"

PO_OUTCOME_TYPE po_outcome(const std::string& msgid,
                           const std::string& translation,
                           const std::string& current,
                           const uint64_t* last_written) {
  MERGE_SIDES_TYPE sides;
  sides.same = current == translation;
  // Equal texts need neither an export nor a checksum, so the other two sides are left unset here.
  if (sides.same) return merge_fate(sides);
  // One buffer for the lossless form of every text an import compares, so
  // that a large import neither allocates nor touches new memory for each.
  thread_local std::string lossless;
  lossless_export(current, CHARSET_CP437, lossless);
  // The lossless form ends with the file's line end, which a msgid lacks.
  bool at_source = lossless.size() == msgid.size() + 1 &&
                   lossless.compare(0, msgid.size(), msgid) == 0;
  // Without a record, a text that is not the msgid counts as changed in the file, since nothing
  // shows that an import wrote it.
  sides.changed_in_file =
      !at_source &&
      (last_written == nullptr || text_checksum(current) != *last_written);
  // When the file is unchanged, the translation is known to differ from it, so it counts as
  // changed. This holds even if the record shows that same translation as written: a text put back
  // to its source is translated again.
  sides.changed_incoming = !sides.changed_in_file || last_written == nullptr ||
                           text_checksum(translation) != *last_written;
  return merge_fate(sides);
}

namespace {

// Stored in records; never change.
constexpr const char* po_record_first_line = "rsctool imported 2";
constexpr const char* po_record_first_line_1 = "rsctool imported 1";
constexpr std::string_view po_record_language = "language ";

// The record's line for one text: its msgctxt and one checksum (version
// 1) or two.
bool parse_record_text(const std::string& line, int32_t version,
                       std::string& context, PO_RECORD_TEXT_TYPE& text) {
  size_t space = line.find(' ');
  if (space == std::string::npos) return false;
  context = line.substr(0, space);
  int16_t index = 0;
  int32_t occurrence = 0;
  // The parsed numbers are dropped, as the call only checks the form. The string itself becomes
  // the key, and since "08751" is refused, one text cannot get two keys.
  if (!parse_po_context(context, index, occurrence)) return false;
  std::string sums = line.substr(space + 1);
  text = PO_RECORD_TEXT_TYPE();
  if (version == 1) return parse_checksum_hex(sums, text.written);
  size_t second = sums.find(' ');
  text.has_source = true;
  return second != std::string::npos &&
         parse_checksum_hex(sums.substr(0, second), text.written) &&
         parse_checksum_hex(sums.substr(second + 1), text.source);
}

}  // namespace

std::string po_record_name(const std::string& resource_name) {
  return resource_name + ".imported";
}

std::string write_po_record(const PO_RECORD_TYPE& record) {
  std::string out = std::string(po_record_first_line) + "\n";
  if (!record.language.empty()) {
    out += std::string(po_record_language) + record.language + "\n";
  }
  // The map sorts its keys as strings, so equal records give equal bytes: "-1", then "8751", then
  // "8751#2".
  for (const auto& [context, text] : record.texts) {
    out += context + " " + checksum_hex(text.written) + " " +
           checksum_hex(text.source) + "\n";
  }
  return out;
}

bool parse_po_record(const std::string& bytes, PO_RECORD_TYPE& record,
                     RSC_FAULT_TYPE& error) {
  // Cleared first, so after a fault the record holds the texts read before the faulty line and
  // nothing from an earlier parse.
  record = PO_RECORD_TYPE();
  int32_t line = 0;
  int32_t version = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    // A last line without a line end is still read; start then passes the size and ends the loop.
    if (end == std::string::npos) end = bytes.size();
    std::string text = bytes.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    start = end + 1;
    ++line;
    if (line == 1) {
      version = text == po_record_first_line     ? 2
                : text == po_record_first_line_1 ? 1
                                                 : 0;
      if (version == 0) {
        error = fault_at(1, 1, "not an import record");
        return false;
      }
      continue;
    }
    // The language is taken on the second line only. Further down, "language de" is read as a text
    // and fails, as "language" is no msgctxt.
    if (version == 2 && line == 2 &&
        text.compare(0, po_record_language.size(), po_record_language) == 0) {
      record.language = text.substr(po_record_language.size());
      continue;
    }
    std::string context;
    PO_RECORD_TEXT_TYPE entry;
    if (!parse_record_text(text, version, context, entry)) {
      error = fault_at(line, 1,
                       version == 1 ? "expected a msgctxt and a checksum"
                                    : "expected a msgctxt and two checksums");
      return false;
    }
    // A msgctxt that comes twice keeps its later entry.
    record.texts[context] = entry;
  }
  if (line == 0) {
    error = fault_at(0, 0, "the import record is empty");
    return false;
  }
  return true;
}
